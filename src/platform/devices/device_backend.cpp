#include "platform/devices/device_backend.h"

#include "platform/devices/driver_requests.h"

namespace velmarin {

bool TDeviceBackend::PipeWriteRun(DeviceHandle handle, std::uint32_t pipe, const TPipeBlock* blocks, std::size_t count,
                                  std::size_t& completed) {
  completed = 0;
  for (; completed < count; ++completed) {
    std::uint32_t returned = 0;
    // The driver takes the data from the output buffer of a host-to-device request.
    if (!IoControl(handle, kIoctlPipeWrite, &pipe, sizeof pipe, const_cast<std::uint8_t*>(blocks[completed].Data),
                   blocks[completed].Length, returned)) {
      return false;
    }
  }
  return true;
}

}  // namespace velmarin
