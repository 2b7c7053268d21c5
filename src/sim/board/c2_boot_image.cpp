/*
 * Decodes a boot image already in memory: one function reads the fixed header, the other steps
 * through the records behind it and hands each one's data to a callback. Neither needs the other
 * to have run.
 */
#include "sim/board/c2_boot_image.h"

namespace velmarin::sim {

bool ReadC2Header(const std::uint8_t* bytes, std::size_t size, TC2Header& header) {
  if (bytes == nullptr || size < 8 || (bytes[0] != 0xC2 && bytes[0] != 0xC0)) return false;
  header.VendorId = static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8));
  header.ProductId = static_cast<std::uint16_t>(bytes[3] | (bytes[4] << 8));
  header.DeviceId = static_cast<std::uint16_t>(bytes[5] | (bytes[6] << 8));
  header.Configuration = bytes[7];
  return true;
}

bool WalkC2Records(const std::uint8_t* bytes, std::size_t size,
                   const std::function<void(std::uint16_t, const std::uint8_t*, std::size_t)>& load) {
  if (bytes == nullptr || size < 8) return false;
  std::size_t at = 8;
  while (at + 4 <= size) {
    const std::uint16_t word = static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    const bool last = (word & 0x8000) != 0;
    const std::size_t length = word & 0x03FF;
    const auto address = static_cast<std::uint16_t>((bytes[at + 2] << 8) | bytes[at + 3]);
    at += 4;
    // The loop condition keeps at within size here, so size - at cannot wrap below zero.
    if (length > size - at) return false;  // the image ends inside the record
    load(address, bytes + at, length);
    at += length;
    if (last) return true;
  }
  // No record was marked last; those already handed to load are not taken back.
  return false;
}

}  // namespace velmarin::sim
