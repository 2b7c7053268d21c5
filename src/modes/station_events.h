#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "steps/failure_reason.h"

namespace velmarin {

// How a station's pass ended, as its views show it.
enum class TPassResult {
  Updated,     // its board was written and is up to date
  UpToDate,    // its board held everything already: nothing was written
  Failed,      // with its reason
  NotStarted,  // the stop came before its run began on its board
};

// What happened at a station, as it happened: the facts its views show. The
// station's lines for people are its own output; no view reads them.
namespace station_event {

struct TPlaceServed {  // a place the station serves: watched from the start, or a board first seen there
  std::string Place;
};
struct TBoardPlugged {  // a board the station takes plugged in at its place (or there at the start)
  std::string Place;
};
struct TBoardTakenOut {  // the board at the place pulled out: the place waits for the next one
  std::string Place;
  // It went in the middle of its pass (told once that pass has ended): the
  // pass's end stays on show until the next board's pass begins.
  bool DuringItsPass = false;
};
struct TPassStarted {  // a pass's run started on the board at the place
  std::string Place;
  std::uint64_t AtMs = 0;  // on the station's clock
};
struct TPassBegun {  // the pass's board named itself
  std::string Place;
  std::string Ident;
  std::string SerialNumber;
};
struct TStepRunning {  // the pass's running step, and its gauge (-1: no figure yet)
  std::string Place;
  std::string Step;
  int Percent = -1;
};
struct TPassEnded {
  std::string Place;
  std::string Ident;  // as its run named the board; empty: it never did
  std::string SerialNumber;
  TPassResult Result = TPassResult::Failed;
  TFailureReason Reason;           // why it failed or did not start; empty when updated
  std::string BesideSentence;      // an updated board whose pass log or recording failed: why
  std::vector<std::string> Lines;  // what its run printed for people, its log
  std::uint64_t BeganMs = 0;       // on the station's clock
  std::uint64_t AtMs = 0;
  std::string EndedUtc;  // ISO 8601, as the report stamps its times
};
struct TCounts {  // the passes so far
  int Updated = 0;
  int Failed = 0;
};
struct TNotice {  // a line the station says beside its passes: a serial on two boards, a pass log not written
  std::string Line;
};
struct TStopping {};  // a stop came: no new pass begins, the running ones end
struct TClock {       // the station looked again: its time now
  std::uint64_t NowMs = 0;
};
struct TStationEnded {  // every pass has ended; the summary line it printed
  std::string Summary;
  int Status = 0;
  std::uint64_t AtMs = 0;
};

}  // namespace station_event

using TStationEvent =
    std::variant<station_event::TPlaceServed, station_event::TBoardPlugged, station_event::TBoardTakenOut,
                 station_event::TPassStarted, station_event::TPassBegun, station_event::TStepRunning,
                 station_event::TPassEnded, station_event::TCounts, station_event::TNotice, station_event::TStopping,
                 station_event::TClock,
                 station_event::TStationEnded>;

// A view of a station: its events, each once, in order, from the station's
// own thread.
class TStationObserver {
 public:
  virtual ~TStationObserver() = default;
  virtual void Observe(const TStationEvent& event) = 0;
};

// The word a pass's result is shown by: "updated", "up to date", "failed",
// "not started".
const char* PassResultWord(TPassResult result);

}  // namespace velmarin
