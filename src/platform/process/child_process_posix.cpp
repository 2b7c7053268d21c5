#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/process/child_process.h"

extern char** environ;

namespace velmarin {
namespace {

class TPosixChild final : public TChildProcess {
 public:
  TPosixChild(pid_t pid, int output, int errors) : pid_(pid), output_(output), errors_(errors) {}
  ~TPosixChild() override {
    close(output_);
    close(errors_);
    Wait();
  }

  std::size_t Read(char* buffer, std::size_t size) override { return ReadFrom(output_, buffer, size); }
  std::size_t ReadErrors(char* buffer, std::size_t size) override { return ReadFrom(errors_, buffer, size); }

  int Wait() override {
    if (pid_ > 0) {
      // Waited for without taking the child's end, so that a stop passed on
      // meanwhile never reaches another process that got its id.
      siginfo_t ended{};
      while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return status_;
  }

  bool PassOnStop() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return pid_ > 0 && kill(pid_, SIGTERM) == 0;
  }

 private:
  static std::size_t ReadFrom(int pipe, char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = read(pipe, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

  std::mutex mutex_;
  pid_t pid_;
  int output_;
  int errors_;
  int status_ = -1;
};

}  // namespace

std::unique_ptr<TChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                 std::string& error) {
  int pipeEnds[2];
  int errorEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = std::string("no pipe for a child program: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(errorEnds, O_CLOEXEC) != 0) {
    error = std::string("no pipe for a child program: ") + std::strerror(errno);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return nullptr;
  }
  std::vector<std::string> texts;
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorEnds[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A broken pipe is ignored in the child: its run goes on when this program
  // is gone; the default for every other signal.
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  posix_spawnattr_setsigmask(&attributes, &stops);
  // A session of its own: neither the terminal's Ctrl-C (sent to the whole
  // foreground process group) nor its hang-up reaches the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);  // inherited as ignored across the exec
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  sigaction(SIGPIPE, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  close(errorEnds[1]);
  if (failed != 0) {
    close(pipeEnds[0]);
    close(errorEnds[0]);
    error = "cannot start " + program + ": " + std::strerror(failed);
    return nullptr;
  }
  return std::make_unique<TPosixChild>(pid, pipeEnds[0], errorEnds[0]);
}

std::string RunningProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace velmarin
