#pragma once
#include <chrono>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "program/program_options.h"
#include "outputs/run_ending.h"
#include "run/run_events.h"
#include "run/run_record.h"
#include "steps/failure_reason.h"

namespace velmarin {

class TDeviceBackend;
class TStopRequest;
class TChildProcess;

// How one board's run of a parallel update ended.
struct TPlaceOutcome {
  std::string Place;   // empty: no board has the serial asked for
  std::string Serial;  // the serial number the board was asked for by (--serial); empty: by its place
  int Index = -1;   // the board's index on the bus, as --list gives it; -1: none
  int Status = -1;  // the run's exit status; -1: it ended without one (crashed, killed, not started)
  bool NotStarted = false;  // the stop came before its run was started
  std::vector<std::string> Lines;  // what it printed, without the prefix
  nlohmann::json Report;           // the report the run gave its parent; null: none
  TFailureReason Fault;            // why its channel failed (crash, unreadable); empty: none
  // Its board as its run told it: from the pass's beginning (ident, serial,
  // family, generation, firmware), with the steps that ended, and when the
  // parent heard of it (until then, when its run was started). Kept for a
  // run that ends without its report.
  TBoardPassRecord Pass;
  std::chrono::steady_clock::time_point PassBegan{};
  // Its run told its pass began, and that it ended: a run whose pass began
  // puts it into the pass log as it ends, unless it dies before.
  bool PassBegunTold = false;
  bool PassEndTold = false;
};

// Notes the start of a board's run in its outcome: the time its pass is
// said to begin until the run tells it began.
void NoteRunStarted(TPlaceOutcome& outcome);

// A line of a board's run as a parallel run or a station prints it:
// "[1-4.2] *** Update RPD ***" ("[1-4.2]" for an empty one).
std::string PlaceLine(const std::string& place, const std::string& line);

// What a board's run tells of its board, into its outcome.
void NotePassFact(TPlaceOutcome& outcome, const TRunEvent& event);

// The places of every board the device backend lists (boards with their
// firmware and controllers without), in its order, each once. False when no
// list could be had.
bool BoardPlacesOnBus(TDeviceBackend& devices, std::vector<std::string>& places);

// How one board's run ended, by the report it gave its parent. stopped: the
// run was asked to stop (it then ends with status 1 even when its board was
// finished).
enum class TPlaceResult { Updated, Failed, NotStarted };
TPlaceResult ResultOf(const TPlaceOutcome& outcome, bool stopped);

// What went wrong beside the boards of a run whose every board was updated:
// its pass log or recording could not be written. The boards count as
// updated; the run still ends with status 1 for it. Empty: none.
TFailureReason OutputFaultOf(const TPlaceOutcome& outcome);

// The command line of one board's run: the same boards, steps and answers,
// pinned to its place, telling its parent on the child channel.
std::vector<std::string> PlaceRunArguments(const TProgramOptions& options, const std::string& place,
                                           std::optional<int> listIndex = std::nullopt);

// A board's run that wrote no line for its pass: one that crashed or was
// killed before it told its pass's end, and one whose pass never began (its
// board held by another program or gone from its place, its run not
// started). The log gets the line, as the report has the board (failed,
// with its place and reason). Nothing for a run that logged its pass, for a
// board a stop kept from its pass, or without --log. Empty, or what could
// not be written.
std::string LogPassItsRunDidNotLog(const TProgramOptions& options, const TPlaceOutcome& outcome);

// Whether a board's run found no board at its place or with its serial. In
// a parallel run that place is no pass, as in a run alone; a station's pass
// began with a board plugged in, so there it is one.
bool FoundNoBoard(const TPlaceOutcome& outcome);

// The closing line: "4 boards: 2 updated, 1 failed (1-4.3), 1 not started
// (1-4.4)", and "; the run was stopped" after a stop request. A serial no
// board has is named as such: "1 failed (serial 0388)".
std::string ParallelSummary(const std::vector<TPlaceOutcome>& outcomes, bool stopped = false);

// Why one board's run failed: why its channel failed, else the reason its
// report gives; empty when it gives none.
TFailureReason FailureOf(const TPlaceOutcome& outcome);

// Passes a stop on to a board's run, and again at the next call until the
// run takes it (one still starting does not watch for it yet).
void PassStopOn(TChildProcess& child, bool& passedOn);

// Follows one board's run to its end: what it says goes to said, its board
// into the outcome, and how it ended.
void FollowPlaceRun(TChildProcess& child, TPlaceOutcome& outcome,
                    const std::function<void(const std::string& line)>& said);

// One report of every board: the boards each run reported, each with its
// place and its index on the bus (a run that left no report is a failed
// board with the lines it printed; one the stop kept from starting, a board
// not started), the lines as printed with their places, and the result.
nlohmann::json MergedReport(const std::string& program, const std::string& started,
                            const std::vector<TPlaceOutcome>& outcomes, const std::vector<std::string>& printed,
                            bool failed, const TFailureReason& otherwise = {});

// What a parallel update gathers for its report as it runs.
class TParallelReport {
 public:
  std::string Started;
  bool Stopped = false;
  std::vector<TPlaceOutcome> Outcomes;
  std::vector<std::string> Printed;  // every line as printed, the summary last
  // The report, ending with the exit status given.
  nlohmann::json Value(int status, const TRunEnding& ending) const;
};

// Updates the boards at the places at the same time, each in a run of the
// program of its own, so that a board that hangs or crashes its run harms
// no other. Every line goes to out prefixed by "[PLACE] "; each board's run
// ends with its closing message, and a summary line ends the whole. A stop
// requested meanwhile is passed on to every run: a board whose pass has
// begun is finished, no other begins, and the runs' lines are followed to
// their end. indexes: each place's board index on the bus (-1: none).
// errors: where a pass log line that could not be written is said.
// serials: with --serial, the serial each place's board was found by; an
// empty place beside one is a serial no board has: no run is started for
// it, it is said on errors and it counts as a failed board.
// 0 when every board was updated and no stop was requested, else 1.
int RunPlacesInParallel(const TProgramOptions& options, const std::string& program,
                        const std::vector<std::string>& places, std::ostream& out,
                        const TStopRequest* stop = nullptr, const std::vector<int>& indexes = {},
                        TParallelReport* report = nullptr, std::ostream* errors = nullptr,
                        const std::vector<std::string>& serials = {});

}  // namespace velmarin
