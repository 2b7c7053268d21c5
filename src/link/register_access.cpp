/*
 * Turns register numbers and values into command blocks for one board and sends them through
 * Transact. Reads and writes both check that the board is open, then that the register is in
 * range, and only then look up a width by the adapter's protocol. The protocol also decides the
 * byte layout: protocol 2 moves four value bytes whatever the width, the others just as many as
 * the width table says. The value variants fold the status into a single return value.
 */
#include "link/register_access.h"

#include <cstdio>

#include "link/board_link.h"
#include "link/request_channel.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// clang-format off
constexpr TRegisterWidths kWidths{
  // read, protocol 2
  {1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,2,2,1,1,1,1,1,2,
   2,2,2,2,1,1,2,2,1,1,1,2,2,1,1,1, 1,1,1,2,2,1,1,1,1,1,1,1,1,1,1,1,
   1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
   1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2},
  // read, other protocols
  {2,1,2,2,2,1,1,1,1,1,2,1,1,1,1,1, 1,2,2,1,2,2,2,1,3,1,1,1,1,2,2,3,
   3,1,3,3,1,1,3,3,1,2,2,4,4,1,1,2, 2,2,1,4,4,1,1,1,2,1,1,1,1,1,2,1,
   2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2, 2,2,2,2,1,1,1,1,2,1,2,1,2,2,2,2,
   2,2,2,2,2,2,2,2,2,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,2,1,1,1,1,1,1,3},
  // write, protocol 2
  {1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,2,2,1,1,1,1,1,1,
   2,2,2,2,1,1,1,2,1,1,1,2,2,1,1,1, 1,1,1,2,2,1,1,1,1,1,1,1,1,1,1,1,
   1,1,1,1,1,1,1,1,2,2,2,2,2,2,2,2, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
   1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2},
  // write, other protocols
  {2,1,2,2,2,2,1,1,1,1,2,1,1,1,1,1, 1,2,2,1,1,1,1,1,3,3,1,1,2,1,1,1,
   3,3,3,3,2,2,1,3,1,2,2,4,4,1,1,2, 2,2,1,4,4,1,1,1,2,1,1,1,1,1,2,1,
   1,1,1,1,1,1,1,1,4,4,4,4,4,4,4,4, 2,2,2,2,1,1,1,1,2,1,2,1,2,2,2,2,
   2,2,2,2,2,2,2,2,2,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,2,1,1,1,1,1,1,4},
};
// clang-format on

const char* RegisterName(std::uint32_t reg) {
  // Only the registers listed here are traced when written; null tells RegWrite to log nothing.
  // Registers 4 and 56 share one text, so the trace line does not tell them apart.
  switch (reg) {
    case 2: return "[VELMARIN] lower limit = ";
    case 3: return "[VELMARIN] upper limit = ";
    case 4:
    case 56: return "[VELMARIN] set poti = ";
    case 6: return "[VELMARIN] xfer flag = ";
    case 8: return "[VELMARIN] amc size = ";
    case 9: return "[VELMARIN] sigsize = ";
    case 11: return "[VELMARIN] amc data = ";
    case 24: return "[VELMARIN] ad divisor = ";
    case 32: return "[VELMARIN] DAC0_3 = ";
    case 33: return "[VELMARIN] DAC4_7 = ";
    case 59: return "[VELMARIN] PCM4220_ADC0 = ";
    case 60: return "[VELMARIN] PCM1798 = ";
    case 61: return "[VELMARIN] PCM4220_ADC1 = ";
    default: return nullptr;
  }
}

}  // namespace

const TRegisterWidths& RegisterWidths() { return kWidths; }

std::int32_t RegRead(TBoardLink& link, std::int32_t board, std::uint32_t reg, std::uint32_t& value) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  if (reg >= kRegisterCount) return kBadArgument;
  TUSBAdapter& adapter = *link.Adapter(board);
  const bool protocol2 = adapter.Protocol == 2;
  // The range check above guards this index. Register 24, for example, announces 2 bytes under
  // protocol 2 and 3 otherwise.
  const std::uint8_t width = protocol2 ? kWidths.ReadProtocol2[reg] : kWidths.ReadOther[reg];
  // Protocol-2 firmware always answers with all four bytes, whatever width was asked.
  const int replyLength = protocol2 ? 4 : width;
  // The block sent is three bytes; the fourth is room for the longest reply, since Transact reads
  // it back into the same buffer.
  std::uint8_t buffer[4] = {kCommandRegisterRead, static_cast<std::uint8_t>(reg), width, 0};
  const std::int32_t result = Transact(adapter, buffer, 3, replyLength);
  value = 0;
  if (result == kOk) {
    // Replies come low byte first, so the loop starts at the last byte: 34 12 gives 0x1234.
    for (int i = replyLength - 1; i >= 0; --i) value = (value << 8) | buffer[i];
  }
  return result;
}

// A caller cannot tell a failed read from a register that holds 0; where that matters, RegRead has
// the status.
std::uint32_t RegReadValue(TBoardLink& link, std::int32_t board, std::uint32_t reg) {
  std::uint32_t value = 0;
  return RegRead(link, board, reg, value) == kOk ? value : 0;
}

std::uint8_t WriteSize(TBoardLink& link, std::int32_t board, std::uint32_t reg) {
  if (reg >= kRegisterCount) return 0;
  const TUSBAdapter* adapter = link.Adapter(board);
  if (adapter != nullptr && adapter->Protocol == 2) {
    const TBoard* record = link.Board(board);
    // With this converter type, registers 11 and 27 are announced as 2 bytes instead of the 1 in
    // the table.
    if ((reg == 11 || reg == 27) && record != nullptr && record->Identification.AdcType == 4) return 2;
    return kWidths.WriteProtocol2[reg];
  }
  // A board without an adapter ends up here too and gets the width of the other protocols.
  return kWidths.WriteOther[reg];
}

std::int32_t RegWrite(TBoardLink& link, std::int32_t board, std::uint32_t reg, std::uint32_t value) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  if (reg >= kRegisterCount) return kBadArgument;
  if (const char* name = RegisterName(reg)) {
    char line[96];
    // The longest name with ten decimal and eight hex digits takes 48 characters with its
    // terminator, so the line fits. It is logged before the transfer, so a refused write shows up
    // as well.
    std::snprintf(line, sizeof line, "%s%u [%08X]", name, static_cast<unsigned>(value), static_cast<unsigned>(value));
    link.Platform.Debug.Write(line);
  }
  TUSBAdapter& adapter = *link.Adapter(board);
  const std::uint8_t width = WriteSize(link, board, reg);
  std::uint8_t block[7] = {kCommandRegisterWrite, static_cast<std::uint8_t>(reg), width, 0, 0, 0, 0};
  std::int32_t length = 3;
  if (adapter.Protocol == 2) {
    // All 32 bits as two 16-bit halves, low half first, each half high byte first.
    block[3] = static_cast<std::uint8_t>(value >> 8);
    block[4] = static_cast<std::uint8_t>(value);
    // 0x11223344 goes out as 33 44 11 22.
    block[5] = static_cast<std::uint8_t>(value >> 24);
    block[6] = static_cast<std::uint8_t>(value >> 16);
    length = 7;
  } else {
    // Low byte first, and bits above the width are dropped: 0x11223344 at width 2 goes out as 44
    // 33.
    for (int i = 0; i < width; ++i) block[3 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    length = 3 + width;
  }
  return Transact(adapter, block, length, 0);
}

std::int32_t RegWriteValue(TBoardLink& link, std::int32_t board, std::uint32_t reg, std::uint32_t value) {
  const std::int32_t result = RegWrite(link, board, reg, value);
  // Success becomes 1, so a positive result means written while the failures stay negative.
  return result == kOk ? 1 : result;
}

}  // namespace velmarin
