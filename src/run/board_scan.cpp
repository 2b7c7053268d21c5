/*
 * Finds out which boards are present and what they call themselves. ScanBoards walks indexes 0 to
 * 3 and ScanPlaces a given list of places; both pin an index through PinBoardToPlace and leave the
 * opening, identifying and closing to ScanBoard. The pins stay in the link's adapters after the
 * scan, so later opens of an index depend on them.
 */
#include "run/board_scan.h"

#include <algorithm>

#include "platform/devices/win_errors.h"

#include "board/board_registry.h"
#include "board/settings_block.h"
#include "link/adapter.h"
#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// The read's status is dropped; callers judge by whether the text is empty.
std::string ReadIdent(TBoardLink& link, std::int32_t board) {
  std::string ident;
  ReadModuleIdent(link, board, ident);
  return ident;
}

std::string ChooseProtocolAndReadIdent(TBoardLink& link, std::int32_t board) {
  TUSBAdapter& adapter = *link.Adapter(board);
  if (adapter.DeviceKind == kKindBareController) {
    adapter.Protocol = 0;
    return {};
  }
  adapter.Protocol = 1;
  std::uint8_t major = 0, minor = 0, build = 0;
  // Minor 8 or 9 selects protocol 2, so 0.8.52 does; other versions, or a failed read, keep 1.
  if (ReadFirmwareVersion(link, board, major, minor, build) == kOk) adapter.Protocol = minor == 8 || minor == 9 ? 2 : 1;
  std::string ident = ReadIdent(link, board);
  if (!ident.empty()) return ident;
  adapter.Protocol = 2;
  ident = ReadIdent(link, board);
  // A retry under protocol 2 counts only with "-Q4" at characters 4 to 6, hence at least 7
  // characters. Otherwise protocol 1 is set again and its answer is final, even when empty.
  if (ident.size() >= 7 && ident.compare(4, 3, "-Q4") == 0) return ident;
  adapter.Protocol = 1;
  return ReadIdent(link, board);
}

}  // namespace

std::uint32_t IdentifyError(const TUSBAdapter* adapter) {
  // A board that left the bus gives 0 like one never dropped, so ScanBoard does not count it as
  // found.
  if (adapter == nullptr || adapter->IsOpen() || adapter->DropError == kErrorDeviceNotConnected) return 0;
  return adapter->DropError;
}

std::string IdentErrorText(std::uint32_t error) {
  return "its ident could not be read (" + std::to_string(error) + ")";
}

TScanResult ScanBoard(TBoardLink& link, std::int32_t board) {
  TScanResult result;
  if (OpenBoard(link, board) != 1) {
    const TUSBAdapter* adapter = link.Adapter(board);
    result.HeldElsewhere = adapter != nullptr && adapter->LastOpenError == kErrorSharingViolation;
    if (result.HeldElsewhere) result.Place = DevicePlace(adapter->DevicePathText());
    // It is there, and it opened: it is found, though nothing of it could be read.
    result.IdentError = IdentifyError(adapter);
    // A nonzero error implies a non-null adapter, since IdentifyError returns 0 for null.
    if (result.IdentError != 0) {
      result.Found = true;
      result.Place = DevicePlace(adapter->DevicePathText());
    }
    return result;
  }
  result.Found = true;
  result.Place = DevicePlace(link.Adapter(board)->DevicePathText());
  result.Ident = ChooseProtocolAndReadIdent(link, board);
  CloseBoard(link, board);
  return result;
}

std::array<TScanResult, 4> ScanBoards(TBoardLink& link, const std::function<void(const std::string&)>& log) {
  std::array<TScanResult, 4> results;
  for (std::size_t n = 0; n < results.size(); ++n) {
    const auto board = static_cast<std::int32_t>(n);
    // The last scan's pin is let go: the index is the board at its position now.
    PinBoardToPlace(link, board, {});
    // The pin call above creates the adapter when the slot is empty, so it must come before this
    // dereference.
    TUSBAdapter& adapter = *link.Adapters[n];
    adapter.CountsEveryDevice = true;
    TScanResult result = ScanBoard(link, board);
    // Set for this one scan only, so opens after it count devices the usual way.
    adapter.CountsEveryDevice = false;
    // A board plugged in before the ones scanned moves them on by one: a
    // board an index before this one has is not listed twice.
    const bool listed = !result.Place.empty() &&
                        std::any_of(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(n),
                                    [&result](const TScanResult& earlier) { return earlier.Place == result.Place; });
    // The cleared result has no place, so the index is pinned to none and logged as not present.
    if (listed) result = {};
    PinBoardToPlace(link, board, result.Place);
    const std::string index = std::to_string(n);
    if (result.Found) {
      log("Found board " + index + "...");
    } else if (result.HeldElsewhere) {
      log("Board " + index + (result.Place.empty() ? std::string() : " at " + result.Place) +
          " is held by another program (32)");
    } else {
      log("Board " + index + " not present");
    }
    results[n] = result;
  }
  return results;
}

std::array<TScanResult, 4> ScanPlaces(TBoardLink& link, const std::vector<std::string>& places) {
  std::array<TScanResult, 4> results;
  // Places after the fourth are ignored; with fewer than four, the remaining results stay at their
  // defaults with an empty Line.
  for (std::size_t n = 0; n < places.size() && n < results.size(); ++n) {
    const auto board = static_cast<std::int32_t>(n);
    PinBoardToPlace(link, board, places[n]);
    results[n] = ScanBoard(link, board);
    results[n].Line = results[n].Found ? "Found board " + std::to_string(n) + " at " + places[n] + "..."
                                       : AbsentPlaceLine(places[n], results[n]);
  }
  return results;
}

std::string AbsentPlaceLine(const std::string& place, const TScanResult& result) {
  return result.HeldElsewhere ? "the board at place " + place + " is held by another program (32)"
                              : "no board at place " + place;
}

void PinBoardToPlace(TBoardLink& link, std::int32_t board, const std::string& place) {
  // An index out of range is ignored without a word, so callers get no sign that nothing was
  // pinned.
  if (board < 0 || board >= kAdapterSlots) return;
  auto& slot = link.Adapters[static_cast<std::size_t>(board)];
  // An existing adapter is kept and only its Place changes, so its protocol and last errors
  // survive a new pin.
  if (!slot) slot = std::make_unique<TUSBAdapter>(link.Platform);
  slot->Place = place;
}

std::string BoardCaption(const std::string& ident) { return "Velmarin        [" + ident + "]"; }

}  // namespace velmarin
