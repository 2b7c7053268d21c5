#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/plugging/device_watch.h"

namespace velmarin {

class TDeviceBackend;

// A board plugged in or out, named by its place (the bus and port chain its
// path names, "1-3").
struct TBoardChange {
  bool Arrived = false;  // true: plugged in; false: removed
  std::string Place;
  std::string Path;  // the interface path: the new one, or the last one known
  // A removal: the board went while a pass held its place, and did not come
  // back before the hold ended (pulled out in the middle of its pass).
  bool DuringHold = false;
};

// The line the window logs for a change: "Board plugged in at 1-3",
// "Board removed from 1-3".
std::string BoardChangeLogLine(const TBoardChange& change);

// The boards that came and went, by place, since the caller last looked. Free
// of any window: the console program asks in a loop, the window from a timer.
// Asking opens no board.
//
// A place that is gone and back between two looks (a board re-enumerating
// after its loader, with other ids) is no change. A place held by a pass is
// not reported while it is held: its board going and coming back is that
// pass's own doing; when the hold ends, what differs then is reported (a
// board last seen gone while held: a removal DuringHold).
class TBoardChanges {
 public:
  // Starts from the boards present now; they are no changes.
  explicit TBoardChanges(std::unique_ptr<TDeviceWatch> watch);
  // The watch on the board driver's interfaces of a backend.
  explicit TBoardChanges(TDeviceBackend& devices);

  // What changed since the last call (or since the start): the removals, then
  // the arrivals, each in list order. Returns at once: ask every 100 to 250 ms
  // and a change is seen well within a second.
  std::vector<TBoardChange> Take();

  // The places of the boards as last taken, in list order.
  std::vector<std::string> Places() const;
  // The path of the board at a place as last taken; empty when there is none.
  std::string PathAt(const std::string& place) const;

  // A pass works on the board at this place; Release ends that.
  void Hold(const std::string& place);
  void Release(const std::string& place);

 private:
  struct TPresent {
    std::string Place;
    std::string Path;
  };
  std::vector<TPresent> Listed();

  std::unique_ptr<TDeviceWatch> watch_;
  std::vector<TPresent> reported_;  // what the caller has been told, in list order
  std::set<std::string> held_;
  std::set<std::string> goneWhileHeld_;  // held places whose board was away at the last look
};

}  // namespace velmarin
