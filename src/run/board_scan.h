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
  // Found and opened, but dropped while it was identified (it refused or did
  // not answer the requests that read its ident): that error; 0 when not.
  std::uint32_t IdentError = 0;
  // What a scan of places says of it: "Found board n at PLACE..." or why the
  // place has no board to update.
  std::string Line;
};

class TUSBAdapter;

// The error that dropped the adapter's board while it was being opened and
// identified, when the board is still there; 0 when it was not dropped, or
// when it left the bus.
std::uint32_t IdentifyError(const TUSBAdapter* adapter);

// Why a board's ident could not be read: "its ident could not be read (121)".
std::string IdentErrorText(std::uint32_t error);

// Opens board n, settles its command protocol and reads its module ident, and
// closes it again. A controller without firmware gets protocol 0 and no ident;
// otherwise the firmware version decides, and an ident that cannot be read
// under one protocol is tried under the other. A board dropped while it was
// identified is found, without an ident, with IdentError set.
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
// board is opened. Each result's line says what was found there.
std::array<TScanResult, 4> ScanPlaces(TBoardLink& link, const std::vector<std::string>& places);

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
