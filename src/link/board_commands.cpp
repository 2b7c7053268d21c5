#include "link/board_commands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "link/board_link.h"
#include "link/request_channel.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// Four hex digits and the terminator fill the five bytes exactly; a 16-bit address never needs
// more. 0x1A becomes "001A".
std::string AddressText(std::uint16_t address) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
  return text;
}

void WriteDebug(TBoardLink& link, const std::string& line) { link.Platform.Debug.Write(line); }

}  // namespace

bool EepromWriteByte(TBoardLink& link, std::int32_t board, std::uint16_t address, std::uint8_t value) {
  if (!IsBoardOpen(link, board)) return false;
  TUSBAdapter& adapter = *link.Adapter(board);
  TClock& clock = link.Platform.Clock;
  const auto high = static_cast<std::uint8_t>(address >> 8);
  const auto low = static_cast<std::uint8_t>(address & 0xFF);

  bool verified = false;
  bool taken = false;  // a write request went through: the byte reached the board
  int attempt = 0;
  do {
    ++attempt;
    std::uint8_t write[4] = {kCommandEepromWrite, high, low, value};
    taken = Transact(adapter, write, 4, 0) == kOk || taken;
    // The EEPROM needs its write cycle before it answers again; later attempts wait longer.
    clock.Sleep(2);
    clock.Sleep(static_cast<std::uint32_t>(attempt));
    std::uint8_t read[3] = {kCommandEepromRead, high, low};
    // Only a read-back byte that arrived verifies: an empty reply reads as
    // zero and would "verify" a written zero.
    std::int32_t received = 0;
    verified = Transact(adapter, read, 3, 1, received) == kOk && received == 1 && read[0] == value;
  } while (!verified && attempt < kEepromAttempts);

  if (taken) ++link.DataBytesWritten;
  if (!verified) WriteDebug(link, "[ADAPTER" + std::to_string(board) + "] eep write " + AddressText(address) + " failed!");
  return verified;
}

// A stored zero and a failure both return 0, so a caller that must tell them apart has to pass
// read. It is set to false before the first check, which covers the early return too.
std::uint8_t EepromReadByte(TBoardLink& link, std::int32_t board, std::uint16_t address, bool* read) {
  if (read != nullptr) *read = false;
  if (!IsBoardOpen(link, board)) return 0;
  TUSBAdapter& adapter = *link.Adapter(board);
  const auto high = static_cast<std::uint8_t>(address >> 8);
  const auto low = static_cast<std::uint8_t>(address & 0xFF);

  std::uint8_t result = 0;
  bool done = false;
  int attempt = 0;
  do {
    ++attempt;
    std::uint8_t block[3] = {kCommandEepromRead, high, low};
    std::int32_t received = 0;
    // In a do-while loop, continue jumps to the condition, so a failed read still uses up one of
    // the attempts.
    if (Transact(adapter, block, 3, 1, received) != kOk || received != 1) continue;
    const std::uint8_t first = block[0];
    // Starts different from the first read, so a failed second read never agrees.
    std::uint8_t second = static_cast<std::uint8_t>(first + 1);
    std::uint8_t again[3] = {kCommandEepromRead, high, low};
    if (Transact(adapter, again, 3, 1, received) == kOk && received == 1) second = again[0];
    // Only the two reads of the same attempt are compared; a value from an earlier attempt is not
    // carried over.
    if (first == second) {
      result = first;
      done = true;
    }
  } while (!done && attempt < kEepromAttempts);

  if (!done) WriteDebug(link, "[ADAPTER" + std::to_string(board) + "] eep read " + AddressText(address) + " failed!");
  if (read != nullptr) *read = done;
  return result;
}

bool EepromReadRun(TBoardLink& link, std::int32_t board, std::uint16_t address, std::uint8_t* out, std::size_t count) {
  constexpr std::size_t kRunBytes = 256;
  std::vector<std::uint8_t> commands;
  std::vector<std::uint8_t> replies;
  std::vector<TPipeBlock> blocks;
  for (std::size_t first = 0; first < count; first += kRunBytes) {
    const std::size_t length = std::min(kRunBytes, count - first);
    commands.assign(6 * length, 0);
    replies.assign(4 * length, 0);
    blocks.assign(2 * length, TPipeBlock{});
    for (std::size_t n = 0; n < 2 * length; ++n) {
      const auto at = static_cast<std::uint16_t>(address + first + n / 2);
      std::uint8_t* command = commands.data() + 3 * n;
      command[0] = kCommandEepromRead;
      command[1] = static_cast<std::uint8_t>(at >> 8);
      command[2] = static_cast<std::uint8_t>(at & 0xFF);
      blocks[n].Data = command;
      blocks[n].Length = 3;
      // Room for one byte more than a reply may hold: a longer one is seen.
      blocks[n].Reply = replies.data() + 2 * n;
      blocks[n].ReplyLength = 2;
    }
    std::size_t completed = 0;
    PipeWriteRun(link, board, kCommandPipe, blocks.data(), blocks.size(), &completed);
    for (std::size_t i = 0; i < length; ++i) {
      const TPipeBlock& once = blocks[2 * i];
      const TPipeBlock& twice = blocks[2 * i + 1];
      const bool agreed = 2 * i + 1 < completed && once.Received == 1 && twice.Received == 1 &&
                          replies[4 * i] == replies[4 * i + 2];
      if (agreed) {
        out[first + i] = replies[4 * i];
        continue;
      }
      bool read = false;
      out[first + i] = EepromReadByte(link, board, static_cast<std::uint16_t>(address + first + i), &read);
      if (!read) return false;
    }
  }
  return true;
}

// An index outside the slots answers 1, the top bit of the 0xFF preset.
std::int32_t QueryStatusBit(TBoardLink& link, std::int32_t board) {
  std::uint8_t buffer[1] = {kCommandQuery};
  if (board < 0 || board >= kAdapterSlots) {
    // No cache slot and no adapter: nothing is sent, the preset answers.
    return (buffer[0] >> 7) & 1;
  }
  std::int32_t& entry = link.StatusBitCache[static_cast<std::size_t>(board)];
  // The board is asked only while the entry is -1. Afterwards the stored 0 or 1 is returned, even
  // if the board was closed and opened again in between.
  if (entry == -1) {
    PipeWrite(link, board, kCommandPipe, buffer, 1);
    PipeRead(link, board, kReplyPipe, buffer, 1);
    entry = (buffer[0] >> 7) & 1;
  }
  return entry;
}

std::int32_t ReadFirmwareVersion(TBoardLink& link, std::int32_t board, std::uint8_t& major, std::uint8_t& minor,
                                 std::uint8_t& build) {
  // Zeroed before any check, so every failing return leaves the version at 0.0.0.
  major = minor = build = 0;
  if (!IsBoardOpen(link, board)) return kNotOpen;
  std::int32_t result = kRefused;
  TClock& clock = link.Platform.Clock;
  const std::int64_t frequency = clock.Frequency();
  const std::int64_t start = clock.Counter();

  std::uint8_t buffer[3] = {kCommandVersion, 0, 0};
  if (PipeWrite(link, board, kCommandPipe, buffer, 1) != kOk) return kRefused;
  // Any positive byte count passes as success; bytes the reply did not bring are not detected
  // here.
  if (PipeRead(link, board, kReplyPipe, buffer, 3) > 0) {
    major = buffer[0];
    minor = buffer[1];
    build = buffer[2];
    result = kOk;
  }

  const std::int64_t end = clock.Counter();
  // Counter ticks become milliseconds: 25000 ticks at a frequency of 10000000 give 2.5, written as
  // "2.500". A refused read is timed and logged too, but a refused write returns before this.
  const double elapsed = static_cast<double>(end - start) * 1000.0 / static_cast<double>(frequency);
  char number[64];
  const auto converted = std::to_chars(number, number + sizeof number, elapsed, std::chars_format::fixed, 3);
  // to_chars writes no terminator, so the text is bounded by the returned end pointer. Its decimal
  // point does not depend on the locale.
  WriteDebug(link, "[USBQXT] Command Delay: " + std::string(number, converted.ptr) + " ms");
  return result;
}

// Only the driver's acceptance counts; the four answer bytes are dropped.
std::int32_t QueryDriver(TBoardLink& link, std::int32_t board) {
  if (!IsBoardOpen(link, board)) return kNotOpenMarker;
  const std::uint32_t selector = 1;
  std::uint8_t answer[4] = {};
  std::uint32_t returned = 0;
  return IoControl(*link.Adapter(board), kIoctlDriverQuery, &selector, sizeof selector, answer, sizeof answer, returned)
             ? 0
             : -1;
}

}  // namespace velmarin
