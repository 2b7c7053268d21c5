/*
 * Turns successive device listings into arrivals and removals keyed by place. The constructor
 * takes a first listing as the baseline; Take compares a fresh one with it and stores the merged
 * result as the next baseline, which Places and PathAt read without asking the watch. Hold and
 * Release only edit held_, so their effect shows at the next Take.
 */
#include "run/board_changes.h"

#include <algorithm>

#include "link/adapter.h"
#include "platform/devices/device_backend.h"

namespace velmarin {

std::string BoardChangeLogLine(const TBoardChange& change) {
  return (change.Arrived ? "Board plugged in at " : "Board removed from ") + change.Place;
}

TBoardChanges::TBoardChanges(std::unique_ptr<TDeviceWatch> watch) : watch_(std::move(watch)) { reported_ = Listed(); }

TBoardChanges::TBoardChanges(TDeviceBackend& devices) : TBoardChanges(devices.WatchDevices(kBoardInterfaceClass)) {}

std::vector<TBoardChanges::TPresent> TBoardChanges::Listed() {
  std::vector<std::string> paths;
  watch_->Present(paths);
  std::vector<TPresent> boards;
  for (const std::string& path : paths) {
    // Only the boards' own ids count: the class holds other devices too.
    bool rowMatched = false;
    ClassifyInterfacePath(path, kKindUsbBoard1802, rowMatched);
    const std::string place = DevicePlace(path);
    if (!rowMatched || place.empty()) continue;
    // Place is the key of every lookup here, so of two paths naming one place the first listed
    // wins.
    const bool twice = std::any_of(boards.begin(), boards.end(), [&](const TPresent& b) { return b.Place == place; });
    if (!twice) boards.push_back({place, path});
  }
  return boards;
}

std::vector<TBoardChange> TBoardChanges::Take() {
  const std::vector<TPresent> now = Listed();
  auto find = [](auto& list, const std::string& place) {
    return std::find_if(list.begin(), list.end(), [&](const TPresent& b) { return b.Place == place; });
  };
  std::vector<TBoardChange> changes;
  std::vector<TPresent> next;
  for (const TPresent& before : reported_) {
    // Matched by place alone: a new path at the same place is no change, and the second loop
    // stores that path.
    if (find(now, before.Place) != now.end()) {
      goneWhileHeld_.erase(before.Place);
      continue;
    }
    if (held_.count(before.Place) != 0) {
      next.push_back(before);  // still the pass's board as far as the caller knows
      goneWhileHeld_.insert(before.Place);
    } else {
      // erase returns 1 only if an earlier Take saw this board away while held; that makes
      // DuringHold true.
      changes.push_back({false, before.Place, before.Path, goneWhileHeld_.erase(before.Place) != 0});
    }
  }
  for (const TPresent& board : now) {
    const bool known = find(reported_, board.Place) != reported_.end();
    // Left out of next, so it stays unknown and the first Take after Release reports it.
    if (!known && held_.count(board.Place) != 0) continue;  // arrives for the caller when released
    if (!known) changes.push_back({true, board.Place, board.Path});
    next.push_back(board);
  }
  // Keep list order: held boards that are away stay where the bus had them.
  std::vector<TPresent> ordered;
  for (const TPresent& board : now) {
    if (find(next, board.Place) != next.end()) ordered.push_back(board);
  }
  for (const TPresent& board : next) {
    if (find(ordered, board.Place) == ordered.end()) {
      const auto before = find(reported_, board.Place);
      // After the board that preceded it before, or first.
      auto at = ordered.begin();
      // The last predecessor still placed wins. With 1-1, 1-2, 1-3 reported and held 1-2 away,
      // ordered is 1-1, 1-3; at ends up after 1-1, which restores the old order.
      for (auto it = reported_.begin(); it != before; ++it) {
        const auto placed = find(ordered, it->Place);
        if (placed != ordered.end()) at = placed + 1;
      }
      ordered.insert(at, board);
    }
  }
  reported_ = std::move(ordered);
  return changes;
}

std::vector<std::string> TBoardChanges::Places() const {
  std::vector<std::string> places;
  for (const TPresent& board : reported_) places.push_back(board.Place);
  return places;
}

std::string TBoardChanges::PathAt(const std::string& place) const {
  for (const TPresent& board : reported_) {
    if (board.Place == place) return board.Path;
  }
  return {};
}

void TBoardChanges::Hold(const std::string& place) { held_.insert(place); }

void TBoardChanges::Release(const std::string& place) { held_.erase(place); }

}  // namespace velmarin
