#pragma once
#include <cstdint>

#include "platform/devices/driver_requests.h"

namespace velmarin::sim {

// The I/O-control codes the board's kernel driver serves.
inline constexpr std::uint32_t kDriverVendorRequest = kIoctlVendorRequest;  // buffered: 10-byte vendor request block
inline constexpr std::uint32_t kDriverPipeRead = kIoctlPipeRead;            // direct out: pipe number in, data out
inline constexpr std::uint32_t kDriverPipeWrite = kIoctlPipeWrite;  // direct in: pipe number in, data in output buffer
inline constexpr std::uint32_t kDriverDownload = kIoctlDownload;    // direct in: RAM address in, code in output buffer
inline constexpr std::uint32_t kDriverVersion = kIoctlDriverVersion;  // buffered: three 16-bit words out
inline constexpr std::uint32_t kDriverQuery = kIoctlDriverQuery;      // buffered: selector in, 4 bytes out
inline constexpr std::uint32_t kDriverConfig = kIoctlDriverConfig;    // buffered: 4-byte configuration word out

// True for the requests whose output buffer carries data from host to device.
inline constexpr bool CarriesHostData(std::uint32_t code) { return (code & 3u) == kMethodInDirect; }

}  // namespace velmarin::sim
