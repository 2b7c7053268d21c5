/*
 * Tests what follows the last separator or drive colon, so "C:nul" is tested as "nul".
 */
#include "platform/files/device_name.h"

namespace velmarin {

bool NamesADevice(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return IsWindowsDeviceName(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace velmarin
