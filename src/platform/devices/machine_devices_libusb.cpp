#include "platform/devices/libusb_device_backend.h"
#include "platform/devices/machine_devices.h"

namespace velmarin {

TMachineDevices OpenMachineDevices(TDebugSink& debug) {
  auto backend = std::make_unique<TLibusbDeviceBackend>(debug);
  std::string problem = backend->StartProblem();
  TLibusbDeviceBackend* machine = backend.get();
  auto explain = [machine]() { return NoBoardsReason(*machine, TBoardDriver::Installed); };
  return TMachineDevices{std::move(backend), std::move(problem), explain};
}

}  // namespace velmarin
