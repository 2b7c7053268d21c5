#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/virtual_bus.h"

namespace velmarin::sim {

// Virtual boards kept in a folder between program runs, one file per board in
// enumeration order: board0.vboard, board1.vboard, ...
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

// What each board file of a folder held when the program opened it (a
// fingerprint of its text; 0: no file). A board is written back only when it
// changed since: another program may be working on the other boards of the
// folder at the same time, and what it wrote must stay.
struct TBoardFolderContents {
  std::vector<std::uint64_t> Fingerprints;
};

// Writes a board to its file (through a temporary file of this program's own,
// put in place in one step, so that a reader finds the old file or the new
// one, never a part). Empty on success, else what went wrong.
std::string SaveBoardFile(TVirtualBoard& board, const std::string& path);
// The file's text of a board, and its fingerprint: of what the board keeps
// powered off (its memories), not of the registers a scan sets.
std::string BoardFileText(TVirtualBoard& board);
std::uint64_t BoardFileFingerprint(const std::string& text);

// Reads a board file and plugs the board into the bus, powered up from its
// EEPROM. Empty on success, else a message naming the file and the fault; the
// file is never changed.
std::string LoadBoardFile(const std::string& path, TVirtualBus& bus);

// Opens the folder: loads its board files, or when it holds none, plugs the
// set's boards (and, unless create is false, creates the folder). With
// opened, notes what each file held. Empty on success, else the message.
std::string OpenBoardFolder(const std::string& folder, const std::string& setName, TVirtualBus& bus,
                            TBoardFolderContents* opened = nullptr, bool create = true);
// Saves the boards of the bus into the folder; with places, only the boards
// at those places (a run that worked on those boards alone must not write
// back the others, which another run may be changing at the same time); with
// opened, only the boards that differ from what their files held, which it
// then notes.
std::string SaveBoardFolder(const std::string& folder, TVirtualBus& bus,
                            const std::vector<std::string>& places = {}, TBoardFolderContents* opened = nullptr);

}  // namespace velmarin::sim
