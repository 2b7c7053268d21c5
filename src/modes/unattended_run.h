#pragma once
#include <array>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/console_window.h"
#include "outputs/run_ending.h"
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
  // listIndex: a parallel run's or station's run of one place is told the
  // board's index on the bus as --list gave it (-1: no board there).
  TUnattendedRun(TBoardLink& link, TConsoleWindow& window, const TProgramOptions& options,
                 TSleepInhibitor* inhibitor, std::optional<int> listIndex = std::nullopt);

  // A run that asked for its boards by serial number (--serial): each serial
  // beside the place its board was found at, empty where no board has it.
  // The run's places (the options' Places) are the places found, in that
  // order. A serial without a board fails the run as a place without a
  // board does, and stands in the report as a failed board. Before the scan.
  void ChooseBySerial(const std::vector<std::string>& serials, const std::vector<std::string>& places);
  // The start-up scan of board indexes 0 to 3, logged as the window logs it
  // (with places, of the boards there alone).
  void ScanBoards(TDeviceSetupLibrary& setup);
  // What a shown window's own scan logged and found, before the run: the
  // run binds each index as the window did.
  void NoteEarlierScan(const std::vector<std::string>& lines, const TScanFindings& findings);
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
  nlohmann::json Report(int status, const TRunEnding& ending) const;

 private:
  TBoardLink& link_;
  TConsoleWindow& window_;
  const TProgramOptions& options_;
  std::optional<int> listIndex_;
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
  std::vector<TFailureReason> absentReasons_;
  bool bySerial_ = false;                  // the places are those of the serials asked for
  std::map<std::string, std::string> serialAt_;  // the serial asked for of each place found
  std::vector<std::string> absentSerials_;  // serials no board has, in their order
  std::vector<int> absentSerialsAfter_;     // beside each: how many serials before it were found
  // The index --list gives the board at a place given, else `otherwise`.
  int ListIndexOf(const std::string& place, int otherwise) const;
  std::vector<int> listIndexes_;           // with --place: each place's index on the bus as --list gives it
  TBoardChanges* changes_ = nullptr;       // a replay that follows the recorded looks
  TDeviceSetupLibrary* setup_ = nullptr;
  std::function<bool()> lookDue_;
  void LookAsRecorded();
  std::string logProblem_;  // the first pass that could not be appended to --log
};

}  // namespace velmarin
