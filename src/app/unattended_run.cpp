/*
 * Runs the program without a user at the window. AnswerCommandLine settles what needs no board and
 * returns nothing when the run should go on; RunOnConsole then opens the devices and lists boards,
 * watches a station, updates in parallel or does a single run. A single run drives the update
 * sequence by pressing its button, once or as a recording says, and gathers the record that
 * becomes the report. Once the context has opened without error, each way out passes through
 * EndProgram, which may replace the exit status.
 */
#include "app/unattended_run.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "app/board_listing.h"
#include "app/board_scan.h"
#include "app/device_setup.h"
#include "app/parallel_run.h"
#include "app/pass_log.h"
#include "app/program_context.h"
#include "app/program_version.h"
#include "app/station_run.h"
#include "app/run_report.h"
#include "platform/system/child_process.h"
#include "platform/system/host_name.h"
#include "sim/board_sets.h"

namespace velmarin {

TUnattendedRun::TUnattendedRun(TBoardLink& link, TConsoleWindow& window, const TProgramOptions& options,
                               TSleepInhibitor* inhibitor)
    : link_(link), window_(window), options_(options), sequence_(link, window) {
  record_.Program = std::string("velmarin-update ") + kProgramVersion;
  // The sequence keeps a pointer to this object's record, and the callbacks below capture this, so
  // the object has to stay where it was built for as long as the sequence is used.
  sequence_.Record = &record_;
  sequence_.SleepInhibitor = inhibitor;
  sequence_.UpdateAllDevices = options.AllBoards;
  sequence_.OnPassBegun = [this](const TBoardPassRecord& pass) { window_.NoteBoard(pass.Ident); };
  if (options.Log) {
    // Each pass is in the log the moment it ends: a run killed later keeps
    // the passes it finished.
    sequence_.OnPassEnded = [this, host = HostName()](const TBoardPassRecord& pass) {
      const std::string problem = AppendPassLog(*options_.Log, PassLogLine(pass, record_.Program, host));
      // The first problem is kept and the update goes on; Run reports it at the end and returns 1
      // even if the boards were updated.
      if (logProblem_.empty()) logProblem_ = problem;
    };
  }
}

// Has to come before Run, which reads the absent places collected here. A setup library that fails
// to load is logged, and the scan is still made.
void TUnattendedRun::ScanBoards(TDeviceSetupLibrary& setup) {
  auto log = [this](const std::string& line) {
    window_.Log(line);
    record_.Log.push_back(line);
  };
  if (!setup.Load()) log(setup.LoadProblem());
  const std::vector<std::string>& places = options_.Places;
  // The qualification is needed: inside the class, the member of the same name hides the free
  // function.
  const std::array<TScanResult, 4> found =
      places.empty() ? velmarin::ScanBoards(link_, log) : ScanPlaces(link_, places, log);
  for (std::size_t n = 0; n < found.size(); ++n) sequence_.FoundByScan[n] = found[n].Found;
  // A place's position in the list becomes its board index: with "1-2" and "1-4" given, they are
  // boards 0 and 1. Places beyond the fourth get no index.
  for (std::size_t n = 0; n < places.size() && n < found.size(); ++n) {
    sequence_.Places[n] = places[n];
    if (!found[n].Found) absentPlaces_.push_back(places[n]);
  }
  // Several places are updated one after the other, as "update all devices"
  // updates indexes 0 to 3.
  if (places.size() > 1) sequence_.UpdateAllDevices = true;
}

void TUnattendedRun::NoteEarlierScan(const std::vector<std::string>& lines, const std::array<bool, 4>& found) {
  // Put at the front, so that the earlier scan's lines stay ahead of anything already in the
  // record.
  record_.Log.insert(record_.Log.begin(), lines.begin(), lines.end());
  sequence_.FoundByScan = found;
}

// The answers go to the window at once, the presses wait for Run. An empty list of presses makes
// Run press once with the options as they are.
void TUnattendedRun::PressAsRecorded(const std::vector<TRecordedPress>& presses,
                                     const std::vector<TRecordedAnswer>& answers) {
  presses_ = presses;
  window_.AnswerAsRecorded(answers);
}

int TUnattendedRun::Run(std::ostream& errors) {
  record_.Started = UtcTimestamp();
  for (const std::string& place : absentPlaces_) errors << "velmarin-update: no board at place " << place << "\n";
  // Once set, this stays set: a missing place fails the run even if the boards at the other places
  // are updated.
  bool failed = !absentPlaces_.empty();
  // With no board at any of the places given there is nothing to press Update for.
  if (!absentPlaces_.empty() && absentPlaces_.size() == options_.Places.size()) {
    // No pass will run to fill in the result, so it is set here. Clearing the presses makes both
    // loops below do nothing, and the report is still written.
    record_.Result = "failed";
    presses_.clear();
  } else if (presses_.empty()) {
    sequence_.Button1Click();
    failed = failed || sequence_.UpdateFailed();
  }
  // A recorded press this program cannot read is said, not replayed as
  // another press: the replay would prove nothing.
  for (std::size_t n = 0; n < presses_.size(); ++n) {
    // The whole recording is checked before its first press, so an unreadable third press stops
    // the run before the first two have touched a board. The parsed values are dropped; only the
    // verdict counts here.
    std::string problem;
    int board = 0;
    bool all = false;
    if (presses_[n].Steps != "-" && !ParseSteps(presses_[n].Steps, problem)) {
      errors << "velmarin-update: the recording's press " << n + 1 << " cannot be replayed: " << problem << "\n";
      return 1;
    }
    if (!ParseBoardChoice(presses_[n].Board, board, all)) {
      errors << "velmarin-update: the recording's press " << n + 1 << " cannot be replayed: board '"
             << presses_[n].Board << "' is not one of 0, 1, 2, 3, all\n";
      return 1;
    }
  }
  for (const TRecordedPress& press : presses_) {
    TStepSelection steps{false, false, false, false};
    std::string ignored;
    if (options_.Steps || options_.Verify) {
      // Steps or verification given on the command line replace the recorded selection for every
      // press; the recorded board is replaced separately, by --board.
      steps = ChosenSteps(options_);
    } else {
      // A dash stands for no step selected. The dereference relies on the check above, which has
      // already parsed this same text.
      if (press.Steps != "-") steps = *ParseSteps(press.Steps, ignored);
      steps.Verify = press.Verify;
    }
    int board = options_.Board;
    bool all = options_.AllBoards;
    if (!options_.BoardGiven) ParseBoardChoice(press.Board, board, all);
    window_.Choose(steps, board);
    // Set anew for each press, so that one press for all boards does not carry over to the next;
    // several places keep it on throughout.
    sequence_.UpdateAllDevices = all || options_.Places.size() > 1;
    sequence_.Button1Click();
    failed = failed || sequence_.UpdateFailed();
  }
  int status = failed ? 1 : 0;
  if (!logProblem_.empty()) {
    errors << "velmarin-update: " << logProblem_ << "\n";
    status = 1;
  }
  if (options_.Report) {
    // Written after the last press, so the record holds every pass of the run.
    const std::string problem = WriteRunReport(record_, *options_.Report);
    if (!problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      status = 1;
    }
  }
  return status;
}

// The order decides between combined options: a bad option gives 2 even next to --help, and help
// is shown without looking at the report or log file. Those two are tried here so that an
// unwritable file is known before a board is touched.
std::optional<int> AnswerCommandLine(const TProgramOptions& options, TProgramKind kind, std::ostream& out,
                                     std::ostream& errors) {
  if (!options.Error.empty()) {
    errors << "velmarin-update: " << options.Error << "\n";
    return 2;
  }
  if (options.Help) {
    out << ProgramHelp(kind);
    return 0;
  }
  if (options.Report) {
    if (const std::string problem = CheckReportWritable(*options.Report); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      return 2;
    }
  }
  if (options.Log) {
    if (const std::string problem = CheckPassLogWritable(*options.Log); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      return 2;
    }
  }
  if (options.ListSets) {
    for (const sim::TBoardSet& set : sim::BoardSets()) out << set.Name << "  " << set.Description << "\n";
    return 0;
  }
  return std::nullopt;
}

// A problem in finishing outranks the rest and gives 1, then a replay mismatch gives 3 even for a
// run that succeeded; otherwise the caller's status stands.
int EndProgram(TProgramContext& context, int status, std::ostream& errors) {
  const std::string problem = context.Finish();
  if (!problem.empty()) {
    errors << "velmarin-update: " << problem << "\n";
    return 1;
  }
  // A replay that left its recording proves nothing about the run.
  if (context.ReplayMismatched()) return 3;
  return status;
}

int RunOnConsole(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor, std::ostream& out,
                 std::ostream& errors, bool outIsTerminal) {
  // Declared first, so it outlives the window and the run below, which use its link, clock and
  // sleep inhibitor.
  TProgramContext context(options, openInhibitor);
  if (!context.Error().empty()) {
    errors << "velmarin-update: " << context.Error() << "\n";
    return 2;
  }
  if (options.List) {
    std::vector<TListedBoard> boards;
    if (!ListBoardsOnBus(context.Link(), boards)) {
      errors << "velmarin-update: the devices could not be listed (error " << context.Link().Platform.Devices.LastError()
             << ")\n";
      return EndProgram(context, 1, errors);
    }
    out << (options.Json ? BoardListJson(boards) : BoardListText(boards));
    return EndProgram(context, 0, errors);
  }
  if (options.Station) {
    const std::unique_ptr<TStationWatch> watch = WatchByListing(context.Link().Platform.Devices);
    TStationMachine machine;
    machine.NowMs = [] {
      // A steady clock, since intervals measured with it are not disturbed when the system time is
      // set.
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
    machine.Pause = [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return EndProgram(context, RunStation(options, RunningProgramPath(), *watch, machine, out, errors, outIsTerminal),
                      errors);
  }
  if (options.Parallel) {
    std::vector<std::string> places = options.Places;
    // Places given by the user are taken as they are; the bus is listed only without them. A
    // failed listing and an empty one are told apart here and below, though both end with 1.
    if (places.empty() && !BoardPlacesOnBus(context.Link().Platform.Devices, places)) {
      errors << "velmarin-update: the devices could not be listed (error " << context.Link().Platform.Devices.LastError()
             << ")\n";
      return EndProgram(context, 1, errors);
    }
    if (places.empty()) {
      out << "no board found to update\n";
      return EndProgram(context, 1, errors);
    }
    return EndProgram(context, RunPlacesInParallel(options, RunningProgramPath(), places, out, errors), errors);
  }
  TConsoleWindow console(out, ChosenSteps(options), options.Board, options.DeviceType.value_or(0));
  // Lines asked for explicitly win, even on a terminal. Output sent to a file or pipe otherwise
  // gets no progress display.
  if (options.ProgressLines) {
    console.ShowProgress(TConsoleProgress::Lines, context.Link().Platform.Clock);
  } else if (outIsTerminal) {
    console.ShowProgress(TConsoleProgress::InPlace, context.Link().Platform.Clock);
  }
  TUnattendedRun run(context.Link(), console, options, &context.SleepInhibitor());
  context.RecordChoices(run.Sequence());
  run.PressAsRecorded(context.ReplayPresses(), context.ReplayAnswers());
  run.ScanBoards(context);
  return EndProgram(context, run.Run(errors), errors);
}

}  // namespace velmarin
