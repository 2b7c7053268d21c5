#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "steps/failure_reason.h"

namespace velmarin {

// What a station's place shows: no board (waiting), a pass on its board
// (updating), or the end of its board's pass while the board stays plugged
// in (updated, failed).
enum class TPlaceState { Waiting, Updating, Updated, Failed };

struct TPlaceStatus {
  std::string Place;
  TPlaceState State = TPlaceState::Waiting;
  bool Plugged = false;         // a board is at the place now, as the watch last saw
  std::string Ident;            // of the board of the pass running or ended, as it named itself
  std::string SerialNumber;
  std::string Step;             // the running step ("RPD"); empty before the first
  int Percent = -1;             // the running step's gauge; -1 before the first figure
  std::uint64_t PassBeganMs = 0;  // on the station's clock
  std::uint64_t PassEndedMs = 0;
  std::string Reason;           // why a failed pass failed
  TReasonCode ReasonCode = TReasonCode::None;  // and its code, where a view was told it
  bool UpToDate = false;        // updated, and nothing was written: the board held it all
};

// The bookkeeping of a station: which board gets a pass when. A board gets
// one pass per plugging: a board that stays plugged in after its pass, updated
// or failed, is left alone until it is unplugged; plugged in again it is a
// new board. A place never has two passes at once, and a board's going and
// coming back while its pass runs (re-enumerating after the loader) is that
// pass's own doing, no new plugging.
class TStationBook {
 public:
  // watched: the places to serve; empty: every place a board turns up at.
  explicit TStationBook(std::vector<std::string> watched);

  // A board plugged in or out at a place, as the watch saw it. A board
  // present when the station starts is plugged in then.
  void Plugged(const std::string& place);
  // afterItsPass: the board went in the middle of its pass, which has
  // ended since: that pass's end stays what the place shows.
  void Unplugged(const std::string& place, bool afterItsPass = false);

  // The places whose board is due for its pass, now marked updating (began
  // at nowMs). None once the station is stopping: no new pass begins.
  std::vector<std::string> TakeDue(std::uint64_t nowMs, bool stopping);

  // What a running pass tells: its board, its step and the step's percent.
  void NoteBoard(const std::string& place, const std::string& ident);
  void NoteStep(const std::string& place, const std::string& step);
  void NotePercent(const std::string& place, int percent);
  // The pass at the place has ended; reason: why it failed.
  void PassEnded(const std::string& place, bool updated, const std::string& reason, std::uint64_t nowMs);

  // Every place served so far, in the order given or first seen.
  const std::vector<TPlaceStatus>& Places() const { return places_; }
  bool Busy() const;  // a pass is running
  int PassesUpdated() const { return updated_; }
  int PassesFailed() const { return failed_; }

 private:
  struct TEntry {
    bool Due = false;  // plugged in and not yet passed in this plugging
  };
  TPlaceStatus* Find(const std::string& place, bool add);

  bool everyPlace_;
  std::vector<TPlaceStatus> places_;
  std::vector<TEntry> entries_;  // beside places_
  int updated_ = 0;
  int failed_ = 0;
};

// "N boards: X updated, Y failed", the line a station ends with.
std::string StationSummary(int updated, int failed);

}  // namespace velmarin
