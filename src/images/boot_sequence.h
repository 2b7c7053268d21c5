#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace velmarin {

// The boot sequence block of a second-generation board: 256 bytes at EEPROM
// 0x1C00, "SQ", the record length L (high byte first), the records, "QS", and
// 0xFF to the end; and the four-entry table at 0x1B00 its records refer to.
inline constexpr std::uint16_t kBootSequenceAddress = 0x1C00;
inline constexpr std::uint16_t kBootEntryTable = 0x1B00;
using TBootSequenceBlock = std::array<std::uint8_t, 256>;

// The block for a board: records chosen by its DAC type text, model code and
// variant digit (characters 14 to 16 of the module ident, e.g. "-9-").
TBootSequenceBlock BuildBootSequence(const std::string& dacTypeText, const std::string& moduleIdent);

// L: the length of the record area of a block.
int BootSequenceLength(const TBootSequenceBlock& block);

}  // namespace velmarin
