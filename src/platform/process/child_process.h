#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velmarin {

// Another program started by this one, with its standard output and its
// standard error each going into a pipe of its own that this program reads
// (a child can tell its parent facts on one and say things to people on the
// other). The child never stops
// because this program went away: it ignores a broken pipe and runs to its
// own end (a board half written is worse than lost output). It runs apart
// from the terminal (in a session of its own on Linux, with a console of its
// own on Windows): the terminal's Ctrl-C and hang-up reach this program only,
// which passes a stop on as a request (PassOnStop). On Linux the stop
// signals start blocked in the child, so that one passed on before the child
// watches for it waits for the child's stop request instead of ending it.
class TChildProcess {
 public:
  virtual ~TChildProcess() = default;
  // Up to size bytes of what the child wrote to its standard output; 0 once
  // it has closed it.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // The same of its standard error.
  virtual std::size_t ReadErrors(char* buffer, std::size_t size) = 0;
  // Waits for the child's end: its exit status, or -1 when it did not exit
  // by itself (killed, crashed).
  virtual int Wait() = 0;
  // Passes a stop on to the child, which takes it as it takes a stop signal
  // (see TStopRequest). False when it could not be passed on (the child does
  // not watch for it yet, or has ended).
  virtual bool PassOnStop() = 0;
};

// Starts program with the arguments (no shell reads them). Nothing, with the
// error said, when it cannot be started.
std::unique_ptr<TChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                 std::string& error);

// The file this program runs from.
std::string RunningProgramPath();

}  // namespace velmarin
