#pragma once
#include <cstdint>

namespace velmarin {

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

}  // namespace velmarin
