#pragma once
#include <cstdint>
#include <string_view>

#include "platform/devices/device_backend.h"

namespace velmarin {

class TBoardLink;

// EZ-USB firmware-load vendor request and the CPU control register of the FX2.
inline constexpr std::uint8_t kFirmwareLoadRequest = 0xA0;
inline constexpr std::uint16_t kCpuControlRegister = 0xE600;

// Puts an Intel HEX program into the controller's RAM with its CPU held in
// reset, one download request per address-contiguous run, then lets the CPU
// run. Returns the text length minus 13 on success; 0x55000000 when the board is
// not open or a download request was refused.
std::int32_t DownloadLoader(TBoardLink& link, std::int32_t board, std::string_view text, std::int32_t length);

// Holds (1) or releases (0) the controller's CPU. The VendorRequest result.
std::int32_t HoldController(TDeviceBackend& devices, DeviceHandle handle, std::int32_t hold);

// The width characters at position read as a hexadecimal number (fewer where
// the text ends); 0 when they are not hexadecimal.
std::uint32_t HexField(std::string_view text, std::size_t position, std::size_t width);
// Data bytes of the run of address-contiguous records that starts at position;
// *span, when given, the characters its records take in the text (records
// without data bytes inside the run among them).
std::uint32_t RunLength(std::string_view text, std::size_t position, std::size_t* span = nullptr);
// Decodes the run's records into buffer (total bytes). Returns the records decoded.
std::int32_t DecodeRun(std::string_view text, std::size_t position, std::uint8_t* buffer, std::uint32_t total);

}  // namespace velmarin
