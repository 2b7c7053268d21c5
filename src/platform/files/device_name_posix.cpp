/*
 * Finds no device by name: the answer is false whatever the path.
 */
#include "platform/files/device_name.h"

namespace velmarin {

bool NamesADevice(const std::string& path) {
  (void)path;
  return false;
}

}  // namespace velmarin
