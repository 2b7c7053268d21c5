#pragma once
#include <cstdint>

#include "link/adapter.h"

namespace velmarin {

class TBoardLink;

// I/O-control codes of the board driver: device type 0x22, any access.
constexpr std::uint32_t CtlCode(std::uint32_t function, std::uint32_t method) {
  return (0x22u << 16) | (function << 2) | method;
}
inline constexpr std::uint32_t kMethodBuffered = 0;
inline constexpr std::uint32_t kMethodInDirect = 1;   // host to device
inline constexpr std::uint32_t kMethodOutDirect = 2;  // device to host

inline constexpr std::uint32_t kIoctlVendorRequest = CtlCode(0x805, kMethodBuffered);  // 0x222014
inline constexpr std::uint32_t kIoctlPipeRead = CtlCode(0x813, kMethodOutDirect);      // 0x22204E
inline constexpr std::uint32_t kIoctlPipeWrite = CtlCode(0x814, kMethodInDirect);      // 0x222051
inline constexpr std::uint32_t kIoctlDownload = CtlCode(0x81B, kMethodInDirect);       // 0x22206D
inline constexpr std::uint32_t kIoctlDriverVersion = CtlCode(0x81D, kMethodBuffered);  // 0x222074
inline constexpr std::uint32_t kIoctlDriverQuery = CtlCode(0x896, kMethodBuffered);    // 0x222258
inline constexpr std::uint32_t kIoctlDriverConfig = CtlCode(0xB80, kMethodBuffered);   // 0x222E00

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

// Pipe transfers on an adapter, without the lost-link check: 0 or -1/-99, and
// the byte count (or -1/-99) for reads. A failed read zeroes the buffer.
std::int32_t AdapterPipeWrite(TUSBAdapter& adapter, std::uint32_t pipe, const std::uint8_t* buffer, std::int32_t length);
std::int32_t AdapterPipeRead(TUSBAdapter& adapter, std::uint32_t pipe, std::uint8_t* buffer, std::int32_t length);

// Pipe transfers by board index: 0 / bytes read, -1 not open, -99 refused.
std::int32_t PipeWrite(TBoardLink& link, std::int32_t board, std::uint32_t pipe, const std::uint8_t* buffer,
                       std::int32_t length);
std::int32_t PipeRead(TBoardLink& link, std::int32_t board, std::uint32_t pipe, std::uint8_t* buffer,
                      std::int32_t length);

// Drops the board's adapter when the last error says the device is gone (31, 1167).
std::int32_t CheckLinkLost(TBoardLink& link, std::int32_t board);

// Has the driver send a vendor control request to the controller, on a bare
// handle (no open test, no error rule). 1 done, -2 refused.
std::int32_t VendorRequest(TDeviceBackend& devices, DeviceHandle handle, std::uint8_t request, std::uint8_t data,
                           std::uint8_t direction, std::uint16_t index, std::uint16_t length, std::uint16_t value,
                           void* output, std::uint32_t outputSize);

}  // namespace velmarin
