#include "platform/devices/machine_devices.h"
#include "platform/devices/win_errors.h"

namespace velmarin {

namespace {

std::string ListUnreadable(std::uint32_t error) {
  return std::string(kDeviceListUnreadableText) + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::string NoBoardsReason(TDeviceBackend& devices, TBoardDriver driver, std::uint32_t listError) {
  if (driver == TBoardDriver::Unknown) return ListUnreadable(listError);
  if (driver == TBoardDriver::Missing) return kNoBoardDriverText;
  std::vector<std::string> paths;
  if (!devices.ListInterfacePaths(kUsbDeviceInterfaceClass, paths)) return ListUnreadable(devices.LastError());
  if (paths.empty()) return kNoBoardPluggedText;
  // Boards on the bus that this user may not open: on Linux the udev rule is
  // missing, or the board was plugged in before it was installed.
  for (const std::string& path : paths) {
    std::uint32_t error = 0;
    const DeviceHandle handle = devices.Open(path, error);
    if (handle != kNoDevice) {
      devices.Close(handle);
    } else if (error == kErrorAccessDenied) {
      return kNoPermissionText;
    }
  }
  // Boards are there: what kept each from the list is said where it is listed.
  return {};
}

}  // namespace velmarin
