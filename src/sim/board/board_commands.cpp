#include <algorithm>

#include "sim/board/virtual_board.h"

namespace velmarin::sim {
namespace {

void Reply(TVirtualBoard& board, std::vector<std::uint8_t> packet) { board.Replies().push_back(std::move(packet)); }

std::uint16_t Address(const std::uint8_t* block) {
  return static_cast<std::uint16_t>((block[1] << 8) | block[2]);
}

// The firmware reads its command buffer at fixed places; bytes the host did not
// send read as zero.
std::uint8_t At(const std::uint8_t* block, std::size_t length, std::size_t index) {
  return index < length ? block[index] : 0;
}

void RegisterRead(TVirtualBoard& board, const std::uint8_t* block, std::size_t length) {
  const std::uint8_t reg = At(block, length, 1) & 0x7F;
  const std::uint32_t value = board.Registers[reg];
  const std::size_t width = board.RegisterFraming() == 2 ? 4 : std::min<std::size_t>(At(block, length, 2), 4);
  std::vector<std::uint8_t> reply;
  for (std::size_t i = 0; i < width; ++i) reply.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  Reply(board, std::move(reply));
}

void RegisterWrite(TVirtualBoard& board, const std::uint8_t* block, std::size_t length) {
  const std::uint8_t reg = At(block, length, 1) & 0x7F;
  std::uint32_t value = 0;
  if (board.RegisterFraming() == 2) {
    // Two 16-bit halves, low half first, each high byte first.
    value = (std::uint32_t{At(block, length, 3)} << 8) | At(block, length, 4) |
            (std::uint32_t{At(block, length, 5)} << 24) | (std::uint32_t{At(block, length, 6)} << 16);
  } else {
    const std::size_t width = std::min<std::size_t>(At(block, length, 2), 4);
    for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{At(block, length, 3 + i)} << (8 * i);
  }
  board.Registers[reg] = value;
}

}  // namespace

void ExecuteBoardCommand(TVirtualBoard& board, const std::uint8_t* block, std::size_t length) {
  const bool commandSet = board.Code == TCodeKind::Firmware || board.Code == TCodeKind::Loader;
  if (!commandSet || block == nullptr || length == 0) return;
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
    case 0x56: {  // EEPROM read: address high, low
      if (length < 3) break;
      std::uint8_t value = 0;
      // A part that does not acknowledge (busy in its write cycle) gives the
      // firmware no byte: it answers with an empty packet.
      if (board.Eeprom.Read(Address(block), value, now)) {
        Reply(board, {value});
      } else {
        Reply(board, {});
      }
      break;
    }
    case 0x79:  // the host takes the configuration device over
      board.Time().Spend(board.BridgeCommandNs());
      board.EpcsHostControl = true;
      break;
    case 0x7A:  // and gives it back
      board.Time().Spend(board.BridgeCommandNs());
      if (board.EpcsHostControl) board.Epcs.Select(false, board.Time().NowNs());
      board.EpcsHostControl = false;
      break;
    case 0x7D: {  // control lines: 0x40 with 0x08 clear selects the device; 0x20 reconfigures the FPGA
      board.Time().Spend(board.BridgeCommandNs());
      if (!board.EpcsHostControl || length < 2) break;
      const std::uint8_t control = block[1];
      board.Epcs.Select((control & 0x40) != 0 && (control & 0x08) == 0, board.Time().NowNs());
      if (control & 0x20) board.ConfigureFpga();
      break;
    }
    case 0x7B:
      board.Time().Spend(board.BridgeCommandNs());
      if (board.EpcsHostControl && length >= 2) board.Epcs.ShiftIn(block[1], board.Time().NowNs());
      break;
    case 0x7C: {
      board.Time().Spend(board.BridgeCommandNs());
      if (!board.EpcsHostControl) break;
      const std::uint64_t read = board.EpcsReadCommands++;
      const std::uint8_t byte = board.Epcs.ShiftOut(board.Time().NowNs());
      if (board.Faults.EpcsReplyLostAt == read) break;
      if (board.Faults.EpcsReplyEmptyAt == read) {
        Reply(board, {});
        break;
      }
      if (board.Faults.EpcsReplyLongAt == read) {
        Reply(board, {byte, byte});
        break;
      }
      Reply(board, {byte});
      break;
    }
    case 0x20:
      RegisterRead(board, block, length);
      break;
    case 0x25:
      RegisterWrite(board, block, length);
      break;
    default:
      break;  // commands this firmware does not know are dropped without an answer
  }
}

}  // namespace velmarin::sim
