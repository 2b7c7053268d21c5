#include "platform/devices/device_backend.h"

#include <algorithm>

#include "platform/devices/driver_requests.h"

namespace velmarin {
namespace {

// A reply read the driver did not complete may leave the reply with the
// board: the pipe is read until it answers empty, at most this many times.
constexpr int kReplyDrainReads = 4;
constexpr std::uint32_t kReplyDrainBytes = 64;

}  // namespace

bool TDeviceBackend::PipeWriteRun(DeviceHandle handle, std::uint32_t pipe, std::uint32_t replyPipe,
                                  TPipeBlock* blocks, std::size_t count, std::size_t& completed) {
  for (std::size_t n = 0; n < count; ++n) blocks[n].Received = 0;
  completed = 0;
  for (; completed < count; ++completed) {
    TPipeBlock& block = blocks[completed];
    std::uint32_t returned = 0;
    // The driver takes the data from the output buffer of a host-to-device request.
    if (!IoControl(handle, kIoctlPipeWrite, &pipe, sizeof pipe, const_cast<std::uint8_t*>(block.Data), block.Length,
                   returned)) {
      return false;
    }
    if (block.Reply == nullptr) continue;
    if (!IoControl(handle, kIoctlPipeRead, &replyPipe, sizeof replyPipe, block.Reply, block.ReplyLength, returned)) {
      std::uint8_t scratch[kReplyDrainBytes];
      for (int read = 0; read < kReplyDrainReads; ++read) {
        if (!IoControl(handle, kIoctlPipeRead, &replyPipe, sizeof replyPipe, scratch, sizeof scratch, returned) ||
            returned == 0) {
          break;
        }
      }
      return false;
    }
    block.Received = std::min(returned, block.ReplyLength);
  }
  return true;
}

}  // namespace velmarin
