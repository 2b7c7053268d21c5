/*
 * Runs the Windows device backend over a fake driver built on the virtual bus.
 */
#include "support/fakes/fake_windows_driver.h"
#include "support/rigs/rig_devices.h"

namespace velmarin::test {

struct TRigDevices::TParts {
  explicit TParts(sim::TVirtualBus& bus) : Driver(bus), Backend(Driver, Debug) {}
  // Driver and Debug stand before Backend, whose constructor takes them: members are initialised
  // in declaration order.
  TFakeWindowsDriver Driver;
  TNullDebugSink Debug;
  TWindowsDeviceBackend Backend;
};

TRigDevices::TRigDevices(sim::TVirtualBus& bus) : parts_(std::make_unique<TParts>(bus)) {}
TRigDevices::~TRigDevices() = default;
TDeviceBackend& TRigDevices::Backend() { return parts_->Backend; }

}  // namespace velmarin::test
