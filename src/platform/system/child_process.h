#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velmarin {

// Another program started by this one, with its standard output and standard
// error going into one pipe this program reads. The child never stops
// because this program went away: it ignores a broken pipe and runs to its
// own end (a board half written is worse than lost output).
class TChildProcess {
 public:
  virtual ~TChildProcess() = default;
  // Up to size bytes of what the child wrote; 0 once it has closed its output.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // Waits for the child's end: its exit status, or -1 when it did not exit
  // by itself (killed, crashed).
  virtual int Wait() = 0;
};

// Starts program with the arguments (no shell reads them). Nothing, with the
// error said, when it cannot be started.
std::unique_ptr<TChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                 std::string& error);

// The file this program runs from.
std::string RunningProgramPath();

}  // namespace velmarin
