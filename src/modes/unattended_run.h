#pragma once
#include <array>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/console_window.h"
#include "program/program_options.h"
#include "run/run_record.h"
#include "run/update_engine.h"
#include "run/window_view.h"
#include "platform/power/sleep_inhibitor.h"

namespace velmarin {

class TBoardLink;
class TProgramContext;
class TBoardChanges;
class TDeviceSetupLibrary;
class TSleepInhibitor;
class TStopRequest;

// A run without a user: the scan, Update pressed at once on the chosen board
// (or on every board), every question answered by the console window, and the
// report written when one is asked for.
class TUnattendedRun {
 public:
  TUnattendedRun(TBoardLink& link, TConsoleWindow& window, const TProgramOptions& options,
                 TSleepInhibitor* inhibitor);

  // The start-up scan of board indexes 0 to 3, logged as the window logs it.
  void ScanBoards(TDeviceSetupLibrary& setup);
  // What a shown window's own scan logged and found, before the run.
  void NoteEarlierScan(const std::vector<std::string>& lines, const std::array<bool, 4>& found);
  // Replays a recorded session: Update is pressed as often as it was, each
  // time with the recorded board and steps (unless the command line names
  // them), and the questions get the recorded answers. A session in which
  // Update was never pressed (a window opened and closed) presses nothing.
  void PressAsRecorded(const std::vector<TRecordedPress>& presses, const std::vector<TRecordedAnswer>& answers,
                       bool replaying = false);
  // A replayed session in which the recorded window saw boards come and go:
  // before each press and at the end, each look the window made there is
  // made again (lookDue: a recorded look is next), and what came or went is
  // logged and the boards scanned again, as the window did.
  void FollowRecordedLooks(TBoardChanges& changes, TDeviceSetupLibrary& setup, std::function<bool()> lookDue);
  TUpdateEngine& Engine() { return engine_; }
  // Runs the update to its end. 0 after success; 1 after an error, a place
  // without a board, or a stop that kept a board from its pass.
  int Run(std::ostream& errors);
  // The run's report, ending with the given status: every board asked for,
  // a place without a board and a board not started among them.
  nlohmann::json Report(int status, const std::vector<std::string>& problems) const;

 private:
  TBoardLink& link_;
  TConsoleWindow& window_;
  const TProgramOptions& options_;
  TRunRecord record_;  // every run of the program, and the lines around them
  TUpdateEngine engine_;
  TWindowView view_;
  std::unique_ptr<TRunObserver> keeper_;   // the runs into record_
  std::unique_ptr<TRunObserver> passLog_;  // each pass into --log as it ends
  bool allBoards_ = false;
  void Press(int board, bool all);
  std::vector<TRecordedPress> presses_;
  bool replaying_ = false;
  std::vector<std::string> absentPlaces_;  // --place names where the scan found no board
  std::vector<std::string> absentLines_;   // and what is said of each
  // The index --list gives the board at a place given, else `otherwise`.
  int ListIndexOf(const std::string& place, int otherwise) const;
  std::vector<int> listIndexes_;           // with --place: each place's index on the bus as --list gives it
  TBoardChanges* changes_ = nullptr;       // a replay that follows the recorded looks
  TDeviceSetupLibrary* setup_ = nullptr;
  std::function<bool()> lookDue_;
  void LookAsRecorded();
  std::string logProblem_;  // the first pass that could not be appended to --log
};

// What the command line alone settles: a bad option (status 2), --help and
// --simulate=list (status 0). No value: the program goes on.
std::optional<int> AnswerCommandLine(const TProgramOptions& options, TProgramKind kind, std::ostream& out,
                                     std::ostream& errors);

// The end of a program run without a report (the window, --list): the
// virtual boards kept and the recording completed (status 1 when that
// fails), a replay that left its recording (status 3), else the run's own
// status.
int EndProgram(TProgramContext& context, int status, std::ostream& errors);

// A whole program run on the console: the boards the options choose, the scan,
// the run and its report, the virtual boards kept. The exit status: 0 after
// success, 1 after an error, 2 when the boards could not be set up. With a
// stop request, no board's pass begins once it is requested. outIsTerminal:
// out is a terminal, where the running step's progress is shown on a line
// redrawn in place.
int RunOnConsole(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor, std::ostream& out,
                 std::ostream& errors, const TStopRequest* stop = nullptr, bool outIsTerminal = false);

}  // namespace velmarin
