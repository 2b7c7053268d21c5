#pragma once
#include <cstddef>
#include <cstdint>

namespace velmarin {

class TBoardLink;

inline constexpr std::uint8_t kCommandQuery = 0xFF;
inline constexpr std::uint8_t kCommandVersion = 0x10;
inline constexpr std::uint8_t kCommandEepromWrite = 0x55;
inline constexpr std::uint8_t kCommandEepromRead = 0x56;
inline constexpr int kEepromAttempts = 101;

// Writes one EEPROM byte and reads it back until the board echoes it, at most
// 101 times, waiting 2 + attempt ms before each read-back. True when verified;
// a failure is also written to the debug output.
bool EepromWriteByte(TBoardLink& link, std::int32_t board, std::uint16_t address, std::uint8_t value);

// Reads one EEPROM byte until two reads in a row agree, at most 101 times.
// Returns 0 when the board is not open or no two reads agreed; *read (when
// given) tells which it was.
std::uint8_t EepromReadByte(TBoardLink& link, std::int32_t board, std::uint16_t address, bool* read = nullptr);

// Reads count EEPROM bytes from address on as queued runs of read commands,
// each byte asked twice; a byte whose two answers disagree or did not arrive
// is read again by EepromReadByte. True when every byte was read.
bool EepromReadRun(TBoardLink& link, std::int32_t board, std::uint16_t address, std::uint8_t* out, std::size_t count);

// Bit 7 of the board's answer to the one-byte query, asked once per board and run.
std::int32_t QueryStatusBit(TBoardLink& link, std::int32_t board);

// Version of the controller firmware; writes the command-delay line. 0, -1 or -99.
std::int32_t ReadFirmwareVersion(TBoardLink& link, std::int32_t board, std::uint8_t& major, std::uint8_t& minor,
                                 std::uint8_t& build);

// The driver query made at card initialisation: 0 accepted, -1 refused,
// 0x55000000 board not open.
std::int32_t QueryDriver(TBoardLink& link, std::int32_t board);

}  // namespace velmarin
