#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modes/station_events.h"
#include "platform/process/terminal.h"
#include "program/program_options.h"

namespace velmarin {

class TBoardChanges;
class TMessageLines;
class TParallelReport;

// Where a station learns which boards are plugged in and out, by place,
// without opening any.
class TStationWatch {
 public:
  virtual ~TStationWatch() = default;
  // The boards plugged in (true) and out (false) since the last call; the
  // first call names every board present, plugged in at the start.
  virtual std::vector<std::pair<bool, std::string>> Take() = 0;
  // A pass works on the board at the place: its going and coming back
  // (re-enumerating) until Release is the pass's own doing.
  virtual void Hold(const std::string& place) { (void)place; }
  virtual void Release(const std::string& place) { (void)place; }
  // Of a board the last Take said was taken out: whether it went in the
  // middle of its pass (while held), so that its pass's end is the last
  // thing its place has to say.
  virtual bool LeftDuringItsPass(const std::string& place) const {
    (void)place;
    return false;
  }
  // The board's index on the bus as a list gives it now; -1 when unknown.
  virtual int IndexOf(const std::string& place) const {
    (void)place;
    return -1;
  }
};

// The station's watch on the boards that come and go on the program's bus
// (the machine's, or the board folder's): the boards present at the start
// arrive with the first look. The changes outlive what this returns.
std::unique_ptr<TStationWatch> WatchBoardChanges(TBoardChanges& changes);

// What a station runs on besides its watch: whether a stop was asked for,
// its clock and its wait between two looks, and (for --serial) how it reads
// the serial number of a board that arrives.
struct TStationMachine {
  std::function<bool()> StopRequested;
  std::function<std::uint64_t()> NowMs;
  std::function<void(std::uint32_t ms)> Pause;
  // The serial number of the board at a place, read as --list reads it (the
  // board opened and closed again); empty when it cannot be read.
  std::function<std::string(const std::string& place)> SerialAt;
};

// A station: every board plugged in at a watched place (every place when
// options.Places is empty), or with options.Serials every board whose serial
// number is one of them (read by machine.SerialAt as it arrives; any other,
// and one whose serial cannot be read, is passed over as a place not
// watched is), is updated at once, each in a run of the program
// of its own, pinned to its place, as a parallel run does; once per plugging.
// On a terminal a line per place is redrawn in place, fitted to the
// terminal's size, and the program's lines for people said meanwhile come
// above it; elsewhere every line of every run comes prefixed by its place,
// with the station's own lines on each place's state. A stop lets no new pass begin and is passed on to the
// running ones, which finish the boards they are writing; a summary line
// follows ("3 boards: 2 updated, 1 failed"). report: every pass, with what
// its run reported. 0 when every pass updated its board (a stop is how a
// station ends), else 1.
struct TStationSetting {
  const TProgramOptions& Options;
  std::string Program;    // the program each board's run is a run of
  bool Terminal = false;  // out is a terminal: the view is redrawn in place
  // Where the station's notices go, and the program's other lines for
  // people: while the view is shown they come above it. None: `errors`.
  TMessageLines* Messages = nullptr;
  // The terminal's size, read at each redraw; none: 80 x 24.
  std::function<TTerminalSize()> TerminalSize = {};
  std::string CutMark = "...";  // ends a line of the view cut to fit
  // Besides the terminal's view: who else is told the station's events (a
  // window), on the station's own thread.
  std::vector<TStationObserver*> Observers = {};
};
int RunStation(const TStationSetting& setting, TStationWatch& watch, const TStationMachine& machine, std::ostream& out,
               std::ostream& errors, TParallelReport* report = nullptr);

}  // namespace velmarin
