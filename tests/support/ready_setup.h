#pragma once
#include <string>

#include "run/device_setup.h"

namespace velmarin::test {

// A device-setup library that is always there.
class TReadySetup final : public TDeviceSetupLibrary {
 public:
  bool Load() override { return true; }
  void Release() override {}
  const std::string& LoadProblem() const override { return problem_; }

 private:
  std::string problem_;
};

}  // namespace velmarin::test
