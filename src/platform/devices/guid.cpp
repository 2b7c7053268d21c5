/*
 * Turns a device interface class id into the braced text that closes a USB interface path.
 */
#include "platform/devices/guid.h"

#include <cstdio>

namespace velmarin {

std::string GuidText(const TGuid& guid) {
  // 32 digits, four dashes, two braces and the terminator need 39 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

}  // namespace velmarin
