#pragma once
#include <string>

#include "run/device_setup.h"

namespace velmarin::test {

// The device-setup library as on a machine where it is there: it loads at
// once and has nothing to say.
class TReadySetup final : public TDeviceSetupLibrary {
 public:
  bool Load() override { return true; }
  void Release() override {}
  const std::string& LoadProblem() const override { return problem_; }

 private:
  std::string problem_;
};

}  // namespace velmarin::test
