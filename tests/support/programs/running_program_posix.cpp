/*
 * Starts a shell command line in a process group of its own, with one pipe feeding its standard
 * input and another collecting its output and errors. A thread moves that output into output_
 * until the pipe ends. Wait() reaps the process and joins the thread; the destructor kills the
 * group first if it has not been waited for.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/programs/running_program.h"

extern char** environ;

namespace velmarin::test {

TRunningProgram::TRunningProgram(const std::string& commandLine) {
  // Every end closes in the program: it holds its standard streams alone, and
  // a program started beside it holds none of this one's.
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates carry no close-on-exec flag, so descriptors 0 to 2 survive the exec while the
  // pipe ends themselves close.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // env: the command line may begin with variables set for it.
  std::string line = "exec env " + commandLine;
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  char* argv[] = {shell, dashC, line.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // Were this copy of the write end left open, the reader would never see the end of the output
  // and joining it would hang.
  close(out[1]);
  input_ = in[1];
  reader_ = std::thread([this, output = out[0]] {
    char buffer[4096];
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) {
      output_.Add({buffer, static_cast<std::size_t>(got)});
    }
    close(output);
    output_.End();
  });
}

TRunningProgram::~TRunningProgram() {
  if (pid_ > 0) {
    // A negative id addresses the whole group, whose id is the started process's own because
    // setpgroup was given 0.
    kill(static_cast<pid_t>(-pid_), SIGKILL);
    Wait();
  }
  if (reader_.joinable()) reader_.join();
  if (input_ >= 0) close(input_);
}

void TRunningProgram::Send(const std::string& line) {
  const std::string text = line + "\n";
  if (write(input_, text.data(), text.size()) < 0) return;
}

// Neither reaches anything once the program has been waited for.
void TRunningProgram::SignalGroup(int signal) {
  if (pid_ > 0) kill(static_cast<pid_t>(-pid_), signal);
}

void TRunningProgram::Signal(int signal) {
  if (pid_ > 0) kill(static_cast<pid_t>(pid_), signal);
}

int TRunningProgram::Wait() {
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; death by a signal gives -1.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  return status_;
}

}  // namespace velmarin::test
