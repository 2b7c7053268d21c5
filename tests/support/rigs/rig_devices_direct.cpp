/*
 * Hands out the virtual bus itself as the device backend, by reference, so the bus must outlive
 * this object.
 */
#include "support/rigs/rig_devices.h"

namespace velmarin::test {

struct TRigDevices::TParts {
  sim::TVirtualBus& Bus;
};

TRigDevices::TRigDevices(sim::TVirtualBus& bus) : parts_(std::make_unique<TParts>(TParts{bus})) {}
TRigDevices::~TRigDevices() = default;
TDeviceBackend& TRigDevices::Backend() { return parts_->Bus; }

}  // namespace velmarin::test
