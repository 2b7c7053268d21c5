#include "platform/devices/libusb_device_backend.h"
#include "platform/devices/machine_devices.h"
#include "platform/devices/win_errors.h"

namespace velmarin {

TMachineDevices OpenMachineDevices(TDebugSink& debug) {
  auto backend = std::make_unique<TLibusbDeviceBackend>(debug);
  std::string problem = backend->StartProblem();
  TLibusbDeviceBackend* machine = backend.get();
  // Boards on the bus that this user may not open: the udev rule is missing
  // (or the board was plugged in before it was installed).
  auto explain = [machine]() -> std::string {
    std::vector<std::string> paths;
    if (!machine->ListInterfacePaths(kUsbDeviceInterfaceClass, paths) || paths.empty()) return kNoBoardPluggedText;
    for (const std::string& path : paths) {
      std::uint32_t error = 0;
      const DeviceHandle handle = machine->Open(path, error);
      if (handle != kNoDevice) {
        machine->Close(handle);
      } else if (error == kErrorAccessDenied) {
        return kNoPermissionText;
      }
    }
    // Boards are there: what kept each from the list is said where it is listed.
    return {};
  };
  return TMachineDevices{std::move(backend), std::move(problem), explain};
}

}  // namespace velmarin
