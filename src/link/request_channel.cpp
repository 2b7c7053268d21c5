#include "link/request_channel.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "link/board_link.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"

namespace velmarin {
namespace {

// Decides for IoControl and for run writes alike whether a failure costs the adapter; an error
// code not named here does.
bool KeepsAdapterOpen(std::uint32_t error) {
  return error == kErrorInvalidParameter || error == kErrorBusyDrive || error == kErrorBusy;
}

}  // namespace

bool IoControl(TUSBAdapter& adapter, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
               std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  // Set first, so the count is defined even when a closed adapter ends the call early.
  bytesReturned = 0;
  if (!adapter.IsOpen()) return false;
  TDeviceBackend& devices = adapter.Platform().Devices;
  if (devices.IoControl(adapter.Handle, code, input, inputSize, output, outputSize, bytesReturned)) return true;
  // The error is read straight after the failed request, before DropDevice can make calls of its
  // own.
  if (!KeepsAdapterOpen(devices.LastError())) adapter.DropDevice();
  return false;
}

// After a refused reply read the board may still hold the reply it was
// sending: read it away, so the next command's reply is its own.
void DrainReplies(TUSBAdapter& adapter) {
  std::uint8_t scratch[kReplyDrainBytes];
  for (int read = 0; read < kReplyDrainReads && adapter.IsOpen(); ++read) {
    std::uint32_t pipe = kReplyPipe;
    std::uint32_t returned = 0;
    if (!IoControl(adapter, kIoctlPipeRead, &pipe, sizeof pipe, scratch, sizeof scratch, returned)) return;
    if (returned == 0) {
      // Only an empty read proves the pipe is clear. After a refused read, or four reads that all
      // brought data, the flag stays set and the next command drains again.
      adapter.RepliesOutOfStep = false;
      return;
    }
  }
}

namespace {

// A command written to the command pipe after a refused reply read first
// reads away the reply the board may still hold. False when the board was
// lost doing it.
bool RepliesInStepFor(TUSBAdapter& adapter, std::uint32_t pipe) {
  // Writes to other pipes have no reply to mix up, so they go out without draining.
  if (pipe != kCommandPipe || !adapter.RepliesOutOfStep) return true;
  DrainReplies(adapter);
  return adapter.IsOpen();
}

}  // namespace

std::int32_t AdapterPipeWrite(TUSBAdapter& adapter, std::uint32_t pipe, const std::uint8_t* buffer,
                              std::int32_t length) {
  if (!adapter.IsOpen()) return kNotOpen;
  // Draining may drop the adapter, so the command is given up here before it uses the handle.
  if (!RepliesInStepFor(adapter, pipe)) return kRefused;
  std::uint32_t returned = 0;
  // The driver takes the data from the output buffer of a host-to-device request.
  const bool done = IoControl(adapter, kIoctlPipeWrite, &pipe, sizeof pipe, const_cast<std::uint8_t*>(buffer),
                              static_cast<std::uint32_t>(std::max(length, 0)), returned);
  return done ? kOk : kRefused;
}

std::int32_t AdapterPipeWriteRun(TUSBAdapter& adapter, std::uint32_t pipe, TPipeBlock* blocks, std::size_t count,
                                 std::size_t* completed) {
  std::size_t through = 0;
  if (completed != nullptr) *completed = 0;
  for (std::size_t n = 0; n < count; ++n) blocks[n].Received = 0;
  if (!adapter.IsOpen()) return kNotOpen;
  if (!RepliesInStepFor(adapter, pipe)) return kRefused;
  TDeviceBackend& devices = adapter.Platform().Devices;
  const bool done = devices.PipeWriteRun(adapter.Handle, pipe, kReplyPipe, blocks, count, through);
  if (completed != nullptr) *completed = through;
  if (done) return kOk;
  if (!KeepsAdapterOpen(devices.LastError())) adapter.DropDevice();
  return kRefused;
}

std::int32_t AdapterPipeRead(TUSBAdapter& adapter, std::uint32_t pipe, std::uint8_t* buffer, std::int32_t length) {
  if (!adapter.IsOpen()) return kNotOpen;
  const auto size = static_cast<std::uint32_t>(std::max(length, 0));
  std::uint32_t returned = 0;
  if (IoControl(adapter, kIoctlPipeRead, &pipe, sizeof pipe, buffer, size, returned)) {
    // The count is capped at the size asked for, so callers can use it as an index limit into
    // their buffer.
    return static_cast<std::int32_t>(std::min(returned, size));
  }
  // The late reply matters only while the device is still open; the flag makes the next command
  // read it away.
  if (pipe == kReplyPipe && adapter.IsOpen()) adapter.RepliesOutOfStep = true;
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
  return kRefused;
}

// The buffer serves both directions, so it must hold the larger of writeLength and readLength. A
// refused write leaves the command in it.
std::int32_t Transact(TUSBAdapter& adapter, std::uint8_t* buffer, std::int32_t writeLength, std::int32_t readLength,
                      std::int32_t& received) {
  received = 0;
  if (!adapter.IsOpen()) return kNotOpen;
  if (writeLength < 1 || buffer == nullptr) return kBadArgument;
  if (AdapterPipeWrite(adapter, kCommandPipe, buffer, writeLength) != kOk) return kRefused;
  // Wipes the command so that a short reply is not filled up with command bytes. If 3 bytes were
  // sent and 1 arrives, bytes 1 and 2 read as zero. Bytes past writeLength keep what the caller
  // put there.
  std::memset(buffer, 0, static_cast<std::size_t>(writeLength));
  if (readLength > 0) {
    const std::int32_t count = AdapterPipeRead(adapter, kReplyPipe, buffer, readLength);
    if (count < 0) return kRefused;
    received = count;
  }
  return kOk;
}

std::int32_t Transact(TUSBAdapter& adapter, std::uint8_t* buffer, std::int32_t writeLength, std::int32_t readLength) {
  std::int32_t received = 0;
  return Transact(adapter, buffer, writeLength, readLength, received);
}

std::int32_t PipeWrite(TBoardLink& link, std::int32_t board, std::uint32_t pipe, const std::uint8_t* buffer,
                       std::int32_t length) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  if (AdapterPipeWrite(*link.Adapter(board), pipe, buffer, length) == kOk) return kOk;
  // Must follow the failed transfer directly, because CheckLinkLost goes by the backend's last
  // error.
  CheckLinkLost(link, board);
  return kRefused;
}

std::int32_t PipeWriteRun(TBoardLink& link, std::int32_t board, std::uint32_t pipe, TPipeBlock* blocks,
                          std::size_t count, std::size_t* completed) {
  if (completed != nullptr) *completed = 0;
  for (std::size_t n = 0; n < count; ++n) blocks[n].Received = 0;
  if (!IsBoardOpen(link, board)) return kNotOpen;
  if (AdapterPipeWriteRun(*link.Adapter(board), pipe, blocks, count, completed) == kOk) return kOk;
  CheckLinkLost(link, board);
  return kRefused;
}

std::int32_t PipeRead(TBoardLink& link, std::int32_t board, std::uint32_t pipe, std::uint8_t* buffer,
                      std::int32_t length) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  const std::int32_t count = AdapterPipeRead(*link.Adapter(board), pipe, buffer, length);
  // A read of zero bytes is a success; only negative results go on to the link check.
  if (count >= 0) return count;
  CheckLinkLost(link, board);
  if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
  return kRefused;
}

// Call it only after a failure, as it judges whatever error the backend reported last. The open
// test covers an adapter that the failed transfer has already dropped. The result is 0 whether or
// not it dropped anything.
std::int32_t CheckLinkLost(TBoardLink& link, std::int32_t board) {
  const std::uint32_t error = link.Platform.Devices.LastError();
  if ((error == kErrorGenFailure || error == kErrorDeviceNotConnected) && IsBoardOpen(link, board)) {
    link.Adapter(board)->DropDevice();
  }
  return 0;
}

std::int32_t VendorRequest(TDeviceBackend& devices, DeviceHandle handle, std::uint8_t request, std::uint8_t data,
                           std::uint8_t direction, std::uint16_t index, std::uint16_t length, std::uint16_t value,
                           void* output, std::uint32_t outputSize) {
  // Vendor request block, little-endian: request, (unused), value, index, length, direction, data.
  std::array<std::uint8_t, 10> block{};
  // HoldController's value 0xE600 becomes 00 E6 in bytes 2 and 3, and its length 1 becomes 01 00
  // in bytes 6 and 7. Byte 1 stays zero from the initialisation.
  block[0] = request;
  block[2] = static_cast<std::uint8_t>(value & 0xFF);
  block[3] = static_cast<std::uint8_t>(value >> 8);
  block[4] = static_cast<std::uint8_t>(index & 0xFF);
  block[5] = static_cast<std::uint8_t>(index >> 8);
  block[6] = static_cast<std::uint8_t>(length & 0xFF);
  block[7] = static_cast<std::uint8_t>(length >> 8);
  block[8] = direction;
  block[9] = data;
  std::uint32_t returned = 0;
  // These results differ from the pipe calls: success is 1, not 0, and -2 here means the driver
  // refused the request.
  return devices.IoControl(handle, kIoctlVendorRequest, block.data(), block.size(), output, outputSize, returned) ? 1
                                                                                                               : -2;
}

}  // namespace velmarin
