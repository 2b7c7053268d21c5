#include "modes/unattended_run.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "run/board_changes.h"
#include "outputs/board_listing.h"
#include "modes/list_watch.h"
#include "run/board_scan.h"
#include "run/device_setup.h"
#include "modes/parallel_run.h"
#include "modes/serial_places.h"
#include "outputs/pass_log.h"
#include "program/program_context.h"
#include "program/program_version.h"
#include "outputs/run_ending.h"
#include "outputs/run_report.h"
#include "modes/station_run.h"
#include "platform/process/child_process.h"
#include "platform/process/host_name.h"
#include "platform/process/stop_request.h"
#include "sim/sets/board_sets.h"

namespace velmarin {

TUnattendedRun::TUnattendedRun(TBoardLink& link, TConsoleWindow& window, const TProgramOptions& options,
                               TSleepInhibitor* inhibitor, std::optional<int> listIndex)
    : link_(link), window_(window), options_(options), listIndex_(listIndex), engine_(link, window), view_(window) {
  record_.Program = ProgramNameAndVersion();
  allBoards_ = options.AllBoards;
  engine_.KeepAwakeWith(inhibitor);
  engine_.SkipReadBack(options.NoVerify);
  engine_.Subscribe(view_);
  keeper_ = MakeObserver([this, inRun = false](const TRunEvent& event) mutable {
    std::visit(TEventCases{
                   [&](const run_event::TStarted&) { inRun = true; },
                   [&](const run_event::TLogLine& line) {
                     if (!inRun) record_.Log.push_back(line.Line);
                   },
                   [&](const run_event::TEnded& ended) {
                     inRun = false;
                     const TRunRecord& run = *ended.Run;
                     record_.Boards.insert(record_.Boards.end(), run.Boards.begin(), run.Boards.end());
                     record_.Log.insert(record_.Log.end(), run.Log.begin(), run.Log.end());
                     record_.Result = run.Result;
                     record_.Reason = run.Reason;
                   },
                   [](const auto&) {},
               },
               event);
  });
  engine_.Subscribe(*keeper_);
  if (options.Log) {
    // Each pass is in the log the moment it ends: a run killed later keeps
    // the passes it finished.
    passLog_ = MakeObserver([this, host = HostName()](const TRunEvent& event) {
      const auto* ended = std::get_if<run_event::TPassEnded>(&event);
      if (ended == nullptr || ended->Pass->Result == "not started") return;
      // Under the index the report gives the board.
      TBoardPassRecord listed = *ended->Pass;
      listed.Index = ListIndexOf(listed.Place, listed.Index);
      const std::string problem = LogPass(*options_.Log, listed, record_.Program, host);
      if (logProblem_.empty()) logProblem_ = problem;
    });
    engine_.Subscribe(*passLog_);
  }
}

void TUnattendedRun::Press(int board, bool all) {
  engine_.Run({board, all, window_.Selection()});
}

void TUnattendedRun::ChooseBySerial(const std::vector<std::string>& serials, const std::vector<std::string>& places) {
  bySerial_ = true;
  int found = 0;
  for (std::size_t n = 0; n < serials.size(); ++n) {
    if (n < places.size() && !places[n].empty()) {
      serialAt_[places[n]] = serials[n];
      ++found;
      continue;
    }
    absentSerials_.push_back(serials[n]);
    absentSerialsAfter_.push_back(found);
    // Said once, as the run's error (Run), as a place without its board is.
    record_.Log.push_back(AbsentSerialLine(serials[n]));
  }
}

void TUnattendedRun::ScanBoards(TDeviceSetupLibrary& setup) {
  auto log = [this](const std::string& line) { engine_.Say(line); };
  if (!setup.Load()) log(setup.LoadProblem());
  const std::vector<std::string>& places = options_.Places;
  // The report names each board with the index --list gives it, not the
  // index the run binds its place to.
  if (!places.empty()) {
    listIndexes_ = listIndex_ && places.size() == 1 ? std::vector<int>{*listIndex_}
                                                            : BoardIndexesOnBus(link_.Platform.Devices, places);
  }
  // A place without its board is said once, as the run's error (Run); its
  // scan line stays in the run's log.
  // A run by serial whose serials no board has scans nothing.
  const std::array<TScanResult, 4> found =
      places.empty() && !bySerial_ ? velmarin::ScanBoards(link_, log) : ScanPlaces(link_, places);
  for (std::size_t n = 0; n < places.size() && n < found.size(); ++n) {
    if (!found[n].Found) {
      record_.Log.push_back(found[n].Line);
    } else {
      log(found[n].Line);
    }
  }
  if (places.empty()) {
    // As in the window, each index is bound to the board it found.
    engine_.Findings().Take(found);
  } else {
    for (std::size_t n = 0; n < found.size(); ++n) {
      engine_.Findings().Found[n] = found[n].Found;
      engine_.Findings().FoundAt[n] = found[n].Found ? found[n].Place : std::string();
    }
  }
  if (std::none_of(found.begin(), found.end(), [](const TScanResult& result) { return result.Found; })) {
    if (const std::string why = setup.NoBoardsProblem(); !why.empty()) log(why);
  }
  for (std::size_t n = 0; n < places.size() && n < found.size(); ++n) {
    engine_.Findings().Places[n] = places[n];
    if (!found[n].Found) {
      absentPlaces_.push_back(places[n]);
      // A board there whose file cannot be read is said as such: a run is
      // never silent about the board it was asked for.
      const std::string unreadable = found[n].HeldElsewhere ? std::string() : setup.UnreadableBoardAt(places[n]);
      absentLines_.push_back(unreadable.empty() ? AbsentPlaceLine(places[n], found[n]) : unreadable);
      const TReasonCode code = !unreadable.empty()        ? TReasonCode::BoardFileDamaged
                               : found[n].HeldElsewhere ? TReasonCode::HeldByAnotherProgram
                                                        : TReasonCode::NoBoardAtPlace;
      absentReasons_.push_back({code, absentLines_.back()});
    }
  }
  // Several places are updated one after the other, as "update all devices"
  // updates indexes 0 to 3.
  if (places.size() > 1) allBoards_ = true;
}

void TUnattendedRun::NoteEarlierScan(const std::vector<std::string>& lines, const TScanFindings& findings) {
  record_.Log.insert(record_.Log.begin(), lines.begin(), lines.end());
  engine_.Findings() = findings;
}

void TUnattendedRun::FollowRecordedLooks(TBoardChanges& changes, TDeviceSetupLibrary& setup,
                                         std::function<bool()> lookDue) {
  changes_ = &changes;
  setup_ = &setup;
  lookDue_ = std::move(lookDue);
}

void TUnattendedRun::LookAsRecorded() {
  if (changes_ == nullptr || !lookDue_) return;
  // Each look takes one recorded look (or departs from the recording, which
  // ends the looks).
  while (lookDue_()) {
    const std::vector<TBoardChange> changes = changes_->Take();
    if (changes.empty()) continue;
    for (const TBoardChange& change : changes) engine_.Say(BoardChangeLogLine(change));
    ScanBoards(*setup_);
  }
}

void TUnattendedRun::PressAsRecorded(const std::vector<TRecordedPress>& presses,
                                     const std::vector<TRecordedAnswer>& answers, bool replaying) {
  presses_ = presses;
  replaying_ = replaying;
  window_.AnswerAsRecorded(answers);
}

int TUnattendedRun::Run(std::ostream& errors) {
  record_.Started = UtcTimestamp();
  for (const std::string& line : absentLines_) errors << "velmarin-update: " << line << "\n";
  for (const std::string& serial : absentSerials_) errors << "velmarin-update: " << AbsentSerialLine(serial) << "\n";
  bool failed = !absentPlaces_.empty() || !absentSerials_.empty();
  // With no board at any of the places given (or found for the serials
  // given) there is nothing to press Update for.
  const bool noPlace = bySerial_ ? absentPlaces_.size() == options_.Places.size()
                                 : !absentPlaces_.empty() && absentPlaces_.size() == options_.Places.size();
  if (noPlace) {
    record_.Result = "failed";
    presses_.clear();
  } else if (presses_.empty() && !replaying_) {
    Press(window_.CheckedBoard(), allBoards_);
    failed = failed || engine_.UpdateFailed();
  }
  // A recorded press this program cannot read is said, not replayed as
  // another press: the replay would prove nothing.
  for (std::size_t n = 0; n < presses_.size(); ++n) {
    std::string problem;
    int board = 0;
    bool all = false;
    std::string refused;
    if (presses_[n].Steps != "-" && !ParseSteps(presses_[n].Steps, problem)) {
      refused = "velmarin-update: the recording's press " + std::to_string(n + 1) + " cannot be replayed: " + problem;
    } else if (!ParseBoardChoice(presses_[n].Board, board, all)) {
      refused = "velmarin-update: the recording's press " + std::to_string(n + 1) + " cannot be replayed: board '" +
                presses_[n].Board + "' is not one of 0, 1, 2, 3, all";
    }
    if (!refused.empty()) {
      errors << refused << "\n";
      record_.Log.push_back(refused);
      record_.Reason = Reason(TReasonCode::ReplayDeparted, refused.substr(17));
      return 1;
    }
  }
  for (const TRecordedPress& press : presses_) {
    LookAsRecorded();
    TStepSelection steps{false, false, false, false};
    std::string ignored;
    if (options_.Steps || options_.Verify) {
      steps = ChosenSteps(options_);
    } else {
      if (press.Steps != "-") steps = *ParseSteps(press.Steps, ignored);
      steps.Verify = press.Verify && !options_.NoVerify;
    }
    // The recorded run compared first or not; --force or --skip-unchanged
    // take its place.
    steps.SkipUnchanged = options_.Force || options_.SkipUnchangedGiven ? options_.SkipUnchanged : press.SkipUnchanged;
    int board = options_.Board;
    bool all = options_.AllBoards;
    if (!options_.BoardGiven) ParseBoardChoice(press.Board, board, all);
    window_.Choose(steps, board);
    Press(board, all || options_.Places.size() > 1);
    failed = failed || engine_.UpdateFailed();
  }
  LookAsRecorded();
  // A pass that is not in the log the operator relies on is a failure.
  if (!logProblem_.empty()) {
    errors << "velmarin-update: " << logProblem_ << "\n";
    if (record_.Reason.Empty()) record_.Reason = {TReasonCode::LogNotWritten, logProblem_};
    failed = true;
  }
  return failed || engine_.Stopped() ? 1 : 0;
}

nlohmann::json TUnattendedRun::Report(int status, const TRunEnding& ending) const {
  TRunRecord record = record_;
  // A place without a board was asked for too: it stands in the report at
  // the index it was bound to, as a failed board.
  for (std::size_t n = 0; n < options_.Places.size(); ++n) {
    if (std::find(absentPlaces_.begin(), absentPlaces_.end(), options_.Places[n]) == absentPlaces_.end()) continue;
    TBoardPassRecord absent;
    absent.Index = static_cast<int>(n);
    absent.Place = options_.Places[n];
    absent.Result = "failed";
    // Never opened: nothing was written to it, and nothing read back.
    absent.Changed = false;
    absent.Verify = "not run";
    const auto at = std::find(absentPlaces_.begin(), absentPlaces_.end(), options_.Places[n]);
    absent.Log.push_back(absentLines_[static_cast<std::size_t>(at - absentPlaces_.begin())]);
    absent.Reason = absentReasons_[static_cast<std::size_t>(at - absentPlaces_.begin())];
    const auto later = std::find_if(record.Boards.begin(), record.Boards.end(),
                                    [&](const TBoardPassRecord& pass) { return pass.Index > absent.Index; });
    record.Boards.insert(later, absent);
  }
  // So does a serial no board has, among the boards of the serials found
  // in the order the serials were given.
  for (std::size_t n = 0; n < absentSerials_.size(); ++n) {
    TBoardPassRecord absent;
    absent.Index = -1;
    absent.SerialNumber = absentSerials_[n];
    absent.Result = "failed";
    absent.Changed = false;
    absent.Verify = "not run";
    absent.Log.push_back(AbsentSerialLine(absentSerials_[n]));
    absent.Reason = {TReasonCode::NoBoardWithSerial, absent.Log.back()};
    const int after = absentSerialsAfter_[n];
    const auto later = std::find_if(record.Boards.begin(), record.Boards.end(),
                                    [after](const TBoardPassRecord& pass) { return pass.Index >= after; });
    record.Boards.insert(later, absent);
  }
  nlohmann::json report = RecordReport(record, status, ending);
  // A board chosen by its serial keeps it in the report, though its pass
  // never began (held, stopped) and so never read it.
  for (nlohmann::json& board : report["boards"]) {
    if (!board["place"].is_string() || !board["serial_number"].is_null()) continue;
    if (const auto serial = serialAt_.find(board["place"].get<std::string>()); serial != serialAt_.end()) {
      board["serial_number"] = serial->second;
    }
  }
  if (!listIndexes_.empty()) {
    for (nlohmann::json& board : report["boards"]) {
      if (!board["place"].is_string()) continue;
      const auto at = std::find(options_.Places.begin(), options_.Places.end(), board["place"].get<std::string>());
      if (at == options_.Places.end()) continue;
      const int index = ListIndexOf(*at, -1);
      board["index"] = index >= 0 ? nlohmann::json(index) : nlohmann::json(nullptr);
    }
  }
  return report;
}

int TUnattendedRun::ListIndexOf(const std::string& place, int otherwise) const {
  const auto at = std::find(options_.Places.begin(), options_.Places.end(), place);
  const auto n = static_cast<std::size_t>(at - options_.Places.begin());
  return at == options_.Places.end() || n >= listIndexes_.size() ? otherwise : listIndexes_[n];
}

}  // namespace velmarin
