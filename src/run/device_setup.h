#pragma once
#include <string>

namespace velmarin {

// The operating system's device-setup library, through which boards are found.
// The main window binds it when it is created and releases it on Quit.
class TDeviceSetupLibrary {
 public:
  virtual ~TDeviceSetupLibrary() = default;
  virtual bool Load() = 0;
  virtual void Release() = 0;
  // Why Load failed, as one line for the log.
  virtual const std::string& LoadProblem() const = 0;
  // After a scan that found no board: what keeps boards from being found on
  // this machine (the board driver missing, no permission to open them), or
  // that none is plugged in, as one line for the log; empty when there is
  // nothing to add.
  virtual std::string NoBoardsProblem() { return {}; }
  // After a scan found no board at a place: what is there that cannot be
  // read (a virtual board whose file is not whole), as one line for the log
  // ("the board at place 1-2 cannot be read: ..."); empty when nothing is.
  virtual std::string UnreadableBoardAt(const std::string& place) {
    (void)place;
    return {};
  }
};

}  // namespace velmarin
