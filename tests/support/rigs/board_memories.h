#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "sim/files/board_files.h"
#include "sim/bus/virtual_bus.h"

namespace velmarin::test {

// What a board file holds that a board keeps: its EEPROM and its
// configuration device (empty when the file cannot be read).
struct TBoardMemories {
  std::vector<std::uint8_t> Eeprom;
  std::vector<std::uint8_t> Epcs;
  bool operator==(const TBoardMemories&) const = default;
};

// error, when given, gets what the file's reading said ("" when it read).
inline TBoardMemories LoadMemories(const std::filesystem::path& file, std::string* error = nullptr) {
  TVirtualClock clock;
  sim::TVirtualBus bus(clock);
  const std::string fault = sim::LoadBoardFile(file.string(), bus);
  if (error != nullptr) *error = fault;
  if (!fault.empty() || bus.Boards().empty()) return {};
  sim::TVirtualBoard& board = *bus.Boards()[0];
  return {std::vector<std::uint8_t>(board.Eeprom.Bytes().begin(), board.Eeprom.Bytes().end()),
          board.Epcs.Memory(0)};
}

}  // namespace velmarin::test
