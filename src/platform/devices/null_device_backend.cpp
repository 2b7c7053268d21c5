#include "platform/devices/device_backend.h"
#include "platform/devices/win_errors.h"

namespace velmarin {

bool TNullDeviceBackend::ListInterfacePaths(const TGuid&, std::vector<std::string>& paths) {
  paths.clear();
  return true;
}

DeviceHandle TNullDeviceBackend::Open(const std::string&, std::uint32_t& error) {
  error = lastError_ = kErrorFileNotFound;
  return kNoDevice;
}

bool TNullDeviceBackend::IoControl(DeviceHandle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                                   std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  lastError_ = kErrorInvalidParameter;
  return false;
}

}  // namespace velmarin
