#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace velmarin {

// A device interface class id in the layout Windows uses.
struct TGuid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend bool operator==(const TGuid&, const TGuid&) = default;
};

// The interface class of USB devices, under which the board driver publishes
// its boards.
inline constexpr TGuid kUsbDeviceInterfaceClass{
    0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// "{36FC9E60-C465-11CF-8056-444553540000}" style text, lower case as it appears in interface paths.
std::string GuidText(const TGuid& guid);

}  // namespace velmarin
