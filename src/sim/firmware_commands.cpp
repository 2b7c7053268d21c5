#include "sim/virtual_board.h"

namespace velmarin::sim {
namespace {

void Reply(TVirtualBoard& board, std::vector<std::uint8_t> packet) { board.Replies().push_back(std::move(packet)); }

std::uint16_t Address(const std::uint8_t* block) {
  return static_cast<std::uint16_t>((block[1] << 8) | block[2]);
}

}  // namespace

void ExecuteFirmwareCommand(TVirtualBoard& board, const std::uint8_t* block, std::size_t length) {
  if (board.Code != TCodeKind::Firmware || block == nullptr || length == 0) return;
  const std::uint64_t now = board.Time().NowNs();
  switch (block[0]) {
    case 0xFF:
      Reply(board, {board.QueryAnswer});
      break;
    case 0x10:
      Reply(board, {board.FirmwareVersion[0], board.FirmwareVersion[1], board.FirmwareVersion[2]});
      break;
    case 0x55:  // EEPROM write: address high, low, data
      if (length >= 4) board.Eeprom.Write(Address(block), block[3], now);
      break;
    case 0x56: {  // EEPROM read: address high, low; a part that does not acknowledge reads as 0xFF
      if (length < 3) break;
      std::uint8_t value = 0xFF;
      if (!board.Eeprom.Read(Address(block), value, now)) value = 0xFF;
      Reply(board, {value});
      break;
    }
    default:
      break;  // commands this firmware does not know are dropped without an answer
  }
}

}  // namespace velmarin::sim
