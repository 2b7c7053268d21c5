#pragma once
#include <cstddef>
#include <string>
#include <thread>

#include "support/programs/program_output.h"

namespace velmarin::test {

// A shell command line running beside the test as a terminal runs a job: in
// a process group of its own, which a signal can be sent to as a whole
// (Ctrl-C reaches every process of the foreground group). The test writes
// lines to its standard input and reads what it prints (standard error with
// it) as it comes, so it can act at a given line. Started on POSIX systems
// alone (running_program_posix.cpp); Windows tests run the console updater
// with console_run_windows.h.
class TRunningProgram {
 public:
  explicit TRunningProgram(const std::string& commandLine);
  // Kills the whole group of a program not waited for: a child left holding
  // the output (the emulator's command) would keep the reader going for ever.
  ~TRunningProgram();
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  // Waits until the output holds text count times (or the output ends);
  // true when it does. The test's own timeout bounds the wait.
  bool AwaitOutput(const std::string& text, std::size_t count = 1) { return output_.AwaitOutput(text, count); }
  // Waits until the output from `from` on holds the text (true), or until the
  // program ends or the bound passes (false).
  bool WaitFor(const std::string& text, std::size_t from = 0, int boundSeconds = 60) {
    return output_.WaitFor(text, from, std::chrono::seconds(boundSeconds));
  }
  // A line to the program's standard input.
  void Send(const std::string& line);
  // Sends a signal to the whole process group, as a terminal does.
  void SignalGroup(int signal);
  // Sends a signal to the process the command line started alone.
  void Signal(int signal);
  // Waits for the end and for the output to end: the exit status, -1 after a signal.
  int Wait();
  std::string Output() const { return output_.Text(); }
  // The process the command line became (the shell execs it), until waited for.
  long Pid() const { return pid_; }

 private:
  long pid_ = -1;
  int input_ = -1;
  int status_ = -1;
  TProgramOutput output_;
  std::thread reader_;
};

}  // namespace velmarin::test
