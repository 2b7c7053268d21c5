#pragma once
#include <memory>

#include "platform/devices/device_backend.h"
#include "sim/bus/virtual_bus.h"

namespace velmarin::test {

// How a test rig's board link reaches the virtual boards: straight on Linux;
// on Windows through the Windows backend's own code with the fake driver
// behind it, so every link, board and update test proves that backend too.
class TRigDevices {
 public:
  explicit TRigDevices(sim::TVirtualBus& bus);
  ~TRigDevices();
  TRigDevices(const TRigDevices&) = delete;
  TRigDevices& operator=(const TRigDevices&) = delete;

  TDeviceBackend& Backend();

 private:
  struct TParts;
  std::unique_ptr<TParts> parts_;
};

}  // namespace velmarin::test
