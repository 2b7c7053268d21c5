#pragma once
#include <cstdint>

#include "link/adapter.h"
#include "platform/devices/driver_requests.h"

namespace velmarin {

class TBoardLink;

inline constexpr std::uint32_t kCommandPipe = 0;  // command blocks to the board
inline constexpr std::uint32_t kReplyPipe = 1;    // the board's replies

// One request on the adapter's device. A refusal with 87, 142 or 170 leaves the
// adapter open (the board is busy or did not like the parameters); any other
// error means the device is gone or broken, and the adapter is dropped.
bool IoControl(TUSBAdapter& adapter, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
               std::uint32_t outputSize, std::uint32_t& bytesReturned);

// Sends writeLength bytes of the buffer as a command block and reads up to
// readLength reply bytes back into the same buffer. Bytes of the reply that do
// not arrive read as zero (up to writeLength). 0, -1, -2 or -99.
std::int32_t Transact(TUSBAdapter& adapter, std::uint8_t* buffer, std::int32_t writeLength, std::int32_t readLength);
// The same, and the count of reply bytes that arrived (0 when none was read).
std::int32_t Transact(TUSBAdapter& adapter, std::uint8_t* buffer, std::int32_t writeLength, std::int32_t readLength,
                      std::int32_t& received);

// Reads the reply pipe empty after a refused reply read, at most this many
// reads of up to this many bytes, stopping at the first empty read.
inline constexpr int kReplyDrainReads = 4;
inline constexpr std::int32_t kReplyDrainBytes = 64;

// Pipe transfers on an adapter, without the lost-link check: 0 or -1/-99, and
// the byte count (or -1/-99) for reads. A failed read zeroes the buffer. A
// command written to the command pipe first brings the reply pipe back in
// step when a reply read was refused before.
std::int32_t AdapterPipeWrite(TUSBAdapter& adapter, std::uint32_t pipe, const std::uint8_t* buffer, std::int32_t length);
std::int32_t AdapterPipeRead(TUSBAdapter& adapter, std::uint32_t pipe, std::uint8_t* buffer, std::int32_t length);

// A run of command blocks written without waiting for each, the replies of
// those that have room for one read from the reply pipe in order (see
// TDeviceBackend::PipeWriteRun): 0 when all went through, else -1/-99;
// completed (when given): the blocks that went through before the first that
// did not. The first block that failed counts as the run's request: its error
// decides by the rule of IoControl whether the adapter stays open. The run
// leaves the reply pipe in step, whatever its end.
std::int32_t AdapterPipeWriteRun(TUSBAdapter& adapter, std::uint32_t pipe, TPipeBlock* blocks, std::size_t count,
                                 std::size_t* completed = nullptr);

// Pipe transfers by board index: 0 / bytes read, -1 not open, -99 refused.
std::int32_t PipeWrite(TBoardLink& link, std::int32_t board, std::uint32_t pipe, const std::uint8_t* buffer,
                       std::int32_t length);
std::int32_t PipeRead(TBoardLink& link, std::int32_t board, std::uint32_t pipe, std::uint8_t* buffer,
                      std::int32_t length);
std::int32_t PipeWriteRun(TBoardLink& link, std::int32_t board, std::uint32_t pipe, TPipeBlock* blocks,
                          std::size_t count, std::size_t* completed = nullptr);

// Drops the board's adapter when the last error says the device is gone (31, 1167).
std::int32_t CheckLinkLost(TBoardLink& link, std::int32_t board);

// Has the driver send a vendor control request to the controller, on a bare
// handle (no open test, no error rule). 1 done, -2 refused.
std::int32_t VendorRequest(TDeviceBackend& devices, DeviceHandle handle, std::uint8_t request, std::uint8_t data,
                           std::uint8_t direction, std::uint16_t index, std::uint16_t length, std::uint16_t value,
                           void* output, std::uint32_t outputSize);

}  // namespace velmarin
