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
};

}  // namespace velmarin
