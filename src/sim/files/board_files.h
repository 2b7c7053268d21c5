#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/bus/virtual_bus.h"

namespace velmarin::sim {

// Virtual boards kept in a folder between program runs, one file per board:
// board0.vboard, board1.vboard, ...
//
// A file is a text header of "key value" lines, a blank line, then the data:
//   VELMARIN VIRTUAL BOARD
//   version 1
//   name <instance part of the interface path>
//   epcs-id <silicon id: 16 EPCS1, 18 EPCS4, 255 none>
//   register-framing <1 or 2: the board's own hardware generation>
//   registers <128 register values, hexadecimal, separated by blanks>
//   eeprom-bytes 65536
//   epcs-bytes <131072, 524288 or 0, as the silicon id says>
//   <blank line>
//   <the EEPROM bytes><the EPCS bytes>
inline constexpr const char* kBoardFileMagic = "VELMARIN VIRTUAL BOARD";
inline constexpr int kBoardFileVersion = 1;

std::string BoardFileName(std::size_t index);
// Whether a name is a board file's: board0.vboard, board1.vboard, ... (a
// number of up to three digits, written without leading zeros), and its number.
bool IsBoardFileName(const std::string& name, std::size_t* number = nullptr);

// Writes a board to its file (through a temporary file of this program's own,
// put in place in one step, so that a reader finds the old file or the new
// one, never a part). Empty on success, else what went wrong.
std::string SaveBoardFile(TVirtualBoard& board, const std::string& path);
std::string WriteBoardFileText(const std::string& text, const std::string& path);
// The file's text of a board, and its fingerprint: of what the board keeps
// powered off (its memories), not of the registers a scan sets.
std::string BoardFileText(TVirtualBoard& board);
std::uint64_t BoardFileFingerprint(const std::string& text);

// What a board file holds.
struct TBoardFileData {
  std::string Name;  // the board's place
  std::uint8_t EpcsSiliconId = 0;
  int HardwareFraming = 0;
  std::array<std::uint32_t, 128> Registers{};
  std::vector<std::uint8_t> Eeprom;
  std::vector<std::uint8_t> Epcs;
};
// Reads a whole file, or says why it cannot.
std::string ReadBoardFileText(const std::string& path, std::string& text);
// Takes a board file's text apart; empty, or a message naming the file
// (`path`) and the fault.
std::string ParseBoardText(const std::string& text, const std::string& path, TBoardFileData& parsed);
// The same without the file's name: empty, or what is wrong with the text
// ("is truncated: 2000 of 196608 data bytes"). parsed.Name is the place a
// header read whole names, even when the rest of the file is not whole.
std::string BoardTextFault(const std::string& text, TBoardFileData& parsed);
// A fault of the file at `path` as it is said: "virtual board file PATH: FAULT".
std::string BoardFileFault(const std::string& path, const std::string& fault);
// Puts what a file holds into a board of the same configuration device.
void PutBoardFileData(const TBoardFileData& parsed, TVirtualBoard& board);

// Reads a board file (or its text) and plugs the board into the bus, powered
// up from its EEPROM. Empty on success, else a message naming the file and
// the fault; the file is never changed.
std::string LoadBoardFile(const std::string& path, TVirtualBus& bus);
std::string PlugBoardFromText(const std::string& text, const std::string& path, TVirtualBus& bus);

}  // namespace velmarin::sim
