/*
 * Builds a boot sequence block from the DAC type text and the ident. The records are gathered in a
 * buffer first, since their total length goes into the header ahead of them, and are then framed
 * by SQ and QS; the rest of the block stays 0xFF.
 */
#include "images/boot_sequence.h"

#include <array>

#include "board/board_vocabulary.h"

namespace velmarin {

TBootSequenceBlock BuildBootSequence(const std::string& dacTypeText, const std::string& moduleIdent) {
  const std::string model = ModelCode(moduleIdent);
  // 2005-Q4C-1034-8-0349 gives -8-; an ident under 16 characters gives an empty variant, which
  // counts as neither 8 nor 9.
  const std::string variant = moduleIdent.size() >= 16 ? moduleIdent.substr(13, 3) : std::string();
  const bool daBoard = model == "Q4D-1034";
  const bool variant89 = variant == "-8-" || variant == "-9-";

  // The longest record area is 114 bytes; the block leaves room for 250.
  std::array<std::uint8_t, 250> records{};
  std::size_t length = 0;
  auto add = [&records, &length](std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) records[length++] = byte;
  };
  add({'T', 0x10, 0x01, 0x00, 0x03});
  add({'#', 0x47, 0x00, 0x80});
  add({'#', 0x3F, 0x00, 0x80});
  if (dacTypeText == "AD5764" || dacTypeText == "BB8734" || dacTypeText == "BB8714") {
    for (std::uint8_t channel = 0x10; channel <= 0x13; ++channel) add({'V', 0x20, 0x02, 0x80, 0x00, 0x00, channel});
  } else if (dacTypeText == "BB7734") {
    add({'V', 0x20, 0x02, 0x80, 0x00, 0x00, 0x20});
  }
  if (!daBoard && !variant89) {
    // Adds eight records, for 0x40, 0x48 and so on up to 0x78.
    for (std::uint8_t low = 0x40; low <= 0x78; low = static_cast<std::uint8_t>(low + 8)) add({'C', 0x20, 0x1B, low});
  }
  if (!daBoard) {
    add({'C', 0x04, 0x1B, 0x00});
    add({'#', 0x10, 0x01, 0xFE});
    add({'C', 0x04, 0x1B, 0x08});
    add({'#', 0x10, 0x00, 0x01});
    if (model == "Q4S-1034" || model == "Q4I-1034") {
      add({'D', 0x38, 0x1B, 0x10, 0x01});
      add({'D', 0x38, 0x1B, 0x18, 0x01});
    } else if (!variant89) {
      add({'C', 0x04, 0x1B, 0x10});
      add({'#', 0x10, 0x01, 0xFE});
      add({'C', 0x04, 0x1B, 0x18});
      add({'#', 0x10, 0x00, 0x01});
    }
    add({'C', 0x3E, 0x19, 0x8C});
  }
  add({'T', 0x10, 0x01, 0x00, 0x01});

  TBootSequenceBlock block;
  block.fill(0xFF);
  block[0] = 'S';
  block[1] = 'Q';
  for (std::size_t i = 0; i < length; ++i) block[4 + i] = records[i];
  block[4 + length] = 'Q';
  block[5 + length] = 'S';
  // High byte first and counting the records alone: 114 bytes give 00 72, with the closing QS at
  // 118 and 119.
  block[2] = static_cast<std::uint8_t>(length >> 8);
  block[3] = static_cast<std::uint8_t>(length & 0xFF);
  return block;
}

// Gives the record bytes only, without header or closing marks.
int BootSequenceLength(const TBootSequenceBlock& block) { return (block[2] << 8) | block[3]; }

}  // namespace velmarin
