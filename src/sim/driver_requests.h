#pragma once
#include <cstdint>

namespace velmarin::sim {

// The I/O-control codes the board's kernel driver serves, as the driver defines
// them (device type 0x22, any access, function and transfer method).
inline constexpr std::uint32_t kDriverVendorRequest = 0x222014;  // buffered: 10-byte vendor request block
inline constexpr std::uint32_t kDriverPipeRead = 0x22204E;       // direct out: pipe number in, data out
inline constexpr std::uint32_t kDriverPipeWrite = 0x222051;      // direct in: pipe number in, data in output buffer
inline constexpr std::uint32_t kDriverDownload = 0x22206D;       // direct in: RAM address in, code in output buffer
inline constexpr std::uint32_t kDriverVersion = 0x222074;        // buffered: three 16-bit words out
inline constexpr std::uint32_t kDriverQuery = 0x222258;          // buffered: selector in, 4 bytes out
inline constexpr std::uint32_t kDriverConfig = 0x222E00;         // buffered: 4-byte configuration word out

// True for the requests whose output buffer carries data from host to device.
inline constexpr bool CarriesHostData(std::uint32_t code) { return (code & 3u) == 1u; }

}  // namespace velmarin::sim
