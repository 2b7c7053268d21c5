#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmarin::test {

// A shell command line running as a terminal runs a job: in a process group
// of its own, which a signal can be sent to as a whole (Ctrl-C reaches every
// process of the foreground group). Its output (standard error with it) is
// read as it comes, so a test can act at a given line.
class TRunningProgram {
 public:
  explicit TRunningProgram(const std::string& commandLine) {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::string line = "exec env " + commandLine + " 2>&1";
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, line.data(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", &actions, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    reader_ = std::thread([this, output = ends[0]] {
      char buffer[4096];
      for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) {
        const std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
      }
      close(output);
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~TRunningProgram() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
  }

  // Waits until the output holds text count times (or the output ends);
  // true when it does. The test's own timeout bounds the wait.
  bool AwaitOutput(const std::string& text, std::size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return Count(text) >= count || ended_; });
    return Count(text) >= count;
  }
  // Sends a signal to the whole process group, as a terminal does.
  void SignalGroup(int signal) { kill(-pid_, signal); }
  // Sends a signal to the process the command line started alone.
  void Signal(int signal) { kill(pid_, signal); }
  long ProcessId() const { return static_cast<long>(pid_); }
  // Waits for the end: the exit status, -1 after a signal.
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  std::string Output() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  std::size_t Count(const std::string& text) const {
    std::size_t count = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
    return count;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

}  // namespace velmarin::test
