#pragma once
#include <array>
#include <cstdint>

namespace velmarin {

class TBoardLink;

inline constexpr std::uint8_t kCommandRegisterRead = 0x20;
inline constexpr std::uint8_t kCommandRegisterWrite = 0x25;
inline constexpr std::uint32_t kRegisterCount = 128;

// Widths in bytes the host announces per register: for reading and writing, for
// protocol-2 firmware and for every other protocol.
struct TRegisterWidths {
  std::array<std::uint8_t, kRegisterCount> ReadProtocol2;
  std::array<std::uint8_t, kRegisterCount> ReadOther;
  std::array<std::uint8_t, kRegisterCount> WriteProtocol2;
  std::array<std::uint8_t, kRegisterCount> WriteOther;
};
const TRegisterWidths& RegisterWidths();

// 0 read; -1 board not open (value untouched); -2 register above 127; -99 refused (value 0).
std::int32_t RegRead(TBoardLink& link, std::int32_t board, std::uint32_t reg, std::uint32_t& value);
// The value, or 0 when the read did not succeed.
std::uint32_t RegReadValue(TBoardLink& link, std::int32_t board, std::uint32_t reg);
// The write width the host announces for a register on this board.
std::uint8_t WriteSize(TBoardLink& link, std::int32_t board, std::uint32_t reg);
// 0 written; -1 board not open; -2 register above 127; -99 refused.
std::int32_t RegWrite(TBoardLink& link, std::int32_t board, std::uint32_t reg, std::uint32_t value);
// 1 written, else the RegWrite result.
std::int32_t RegWriteValue(TBoardLink& link, std::int32_t board, std::uint32_t reg, std::uint32_t value);

}  // namespace velmarin
