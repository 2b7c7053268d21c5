#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace velmarin::test {

// A program running beside the test: the test writes to its standard input,
// reads what it prints (standard error with standard output) as it comes,
// and signals it.
class TLiveProgram {
 public:
  explicit TLiveProgram(const std::string& commandLine) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);  // a group of its own, as a terminal's job is
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[1]);
      close(out[0]);
      execl("/bin/sh", "sh", "-c", ("exec " + commandLine).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~TLiveProgram() {
    if (pid_ > 0 && status_ < 0) {
      // The whole group: a child left holding the output (the emulator's
      // command) would keep Wait reading for ever.
      kill(-pid_, SIGKILL);
      Wait();
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }
  TLiveProgram(const TLiveProgram&) = delete;
  TLiveProgram& operator=(const TLiveProgram&) = delete;

  // Waits until the output from `from` on holds the text (true), or until the
  // program ends or the bound passes (false). The bound is for a program that
  // hangs, not a measure of speed.
  bool WaitFor(const std::string& text, std::size_t from = 0, int boundSeconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (Output.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !ReadSome(100)) return Output.find(text, from) != std::string::npos;
    }
    return true;
  }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) < 0) return;
  }
  // To the program and its children, as a terminal sends Ctrl-C.
  void Signal(int signal) { kill(-pid_, signal); }
  // Reads to the end and returns the exit status (-1 when killed by a signal).
  int Wait() {
    while (ReadSome(1000)) {
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  std::string Output;

 private:
  // False at the end of the output.
  bool ReadSome(int timeoutMs) {
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count <= 0) return false;
    Output.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
};

}  // namespace velmarin::test
