#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmarin {

class TBoardLink;

// What the start-up scan found at one board index.
struct TScanResult {
  bool Found = false;
  std::string Ident;  // empty when it could not be read
  std::string Place;  // where it is plugged in (also one held elsewhere); empty when its path names none
  bool HeldElsewhere = false;  // not opened: another program has it open (32)
};

// Opens board n, settles its command protocol and reads its module ident, and
// closes it again. A controller without firmware gets protocol 0 and no ident;
// otherwise the firmware version decides, and an ident that cannot be read
// under one protocol is tried under the other.
TScanResult ScanBoard(TBoardLink& link, std::int32_t board);

// Scans board indexes 0 to 3 in turn, index n the n-th board of ours in the
// device list, whether it opens or not, and pins each index to the place of
// the board it found there (held by another program too; no board: to none)
// until the next scan. Logs "Found board n...", "Board n at 1-2 is held by
// another program (32)" or "Board n not present" for each. A board is listed
// under one index only, even when the list changes during the scan.
std::array<TScanResult, 4> ScanBoards(TBoardLink& link, const std::function<void(const std::string&)>& log);

// Scans only the boards at the given places (at most four), as board indexes
// 0, 1, ... in their order, each index pinned to its place so that no other
// board is opened. Logs "Found board n at PLACE..." or "no board at place PLACE".
std::array<TScanResult, 4> ScanPlaces(TBoardLink& link, const std::vector<std::string>& places,
                                      const std::function<void(const std::string&)>& log);

// What a place given is said to lack: "no board at place 1-2", or "the board
// at place 1-2 is held by another program (32)".
std::string AbsentPlaceLine(const std::string& place, const TScanResult& result);
// Binds a board index to the device at a place (empty: lets the index go, to
// whichever device it counts to), creating the index's adapter when it has
// none yet.
void PinBoardToPlace(TBoardLink& link, std::int32_t board, const std::string& place);

// The radio button caption for a found board.
std::string BoardCaption(const std::string& ident);

}  // namespace velmarin
