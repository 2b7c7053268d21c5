#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmarin::sim {

// Reads an EZ-USB "C2" boot image the way the controller's boot ROM does:
// eight header bytes (0xC2, vendor, product, device ids little-endian,
// configuration byte), then load records of a 16-bit length (high byte first;
// bit 15 marks the last record, the low 10 bits count the data), a 16-bit
// address and the data.
struct TC2Header {
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  std::uint16_t DeviceId = 0;
  std::uint8_t Configuration = 0;
};

bool ReadC2Header(const std::uint8_t* bytes, std::size_t size, TC2Header& header);

// Calls load for every record, never reading past size. True when the walk
// reached the record marked last.
bool WalkC2Records(const std::uint8_t* bytes, std::size_t size,
                   const std::function<void(std::uint16_t address, const std::uint8_t* data, std::size_t length)>& load);

}  // namespace velmarin::sim
