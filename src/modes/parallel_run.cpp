#include "modes/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "modes/child_channel.h"
#include "modes/serial_places.h"
#include "outputs/pass_log.h"
#include "outputs/run_summary.h"
#include "program/program_version.h"
#include "outputs/run_ending.h"
#include "outputs/run_report.h"
#include "link/adapter.h"
#include "platform/devices/device_backend.h"
#include "platform/process/child_process.h"
#include "platform/process/host_name.h"
#include "platform/process/stop_request.h"

namespace velmarin {
namespace {

using nlohmann::json;

// The lines a run prints, each with its place in front, on the one output.
class TPrefixedOutput {
 public:
  explicit TPrefixedOutput(std::ostream& out) : out_(out) {}

  void Line(const std::string& place, const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string prefixed = PlaceLine(place, line);
    out_ << prefixed << "\n";
    out_.flush();
    printed_.push_back(prefixed);
  }
  std::vector<std::string> Printed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return printed_;
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::vector<std::string> printed_;
};

}  // namespace

void FollowPlaceRun(TChildProcess& child, TPlaceOutcome& outcome,
                    const std::function<void(const std::string& line)>& said) {
  class TListener final : public TChildListener {
   public:
    TListener(TPlaceOutcome& outcome, const std::function<void(const std::string&)>& said)
        : outcome_(outcome), said_(said) {}
    void Said(const std::string& line) override {
      outcome_.Lines.push_back(line);
      said_(line);
    }
    void Observe(const TRunEvent& event) override { NotePassFact(outcome_, event); }

   private:
    TPlaceOutcome& outcome_;
    const std::function<void(const std::string&)>& said_;
  } listener(outcome, said);
  const TChildEnd end = FollowChild(child, outcome.Place, listener);
  outcome.Status = end.Status;
  outcome.Report = end.Report;
  outcome.Fault = end.Fault;
  if (!end.Fault.Empty()) listener.Said(end.Fault.Sentence);
}

std::string PlaceLine(const std::string& place, const std::string& line) {
  return line.empty() ? "[" + place + "]" : "[" + place + "] " + line;
}

void NoteRunStarted(TPlaceOutcome& outcome) {
  outcome.Pass.Started = UtcTimestamp();
  outcome.PassBegan = std::chrono::steady_clock::now();
}

void NotePassFact(TPlaceOutcome& outcome, const TRunEvent& event) {
  if (const auto* begun = std::get_if<run_event::TPassBegun>(&event)) {
    outcome.Pass = *begun->Pass;
    outcome.PassBegunTold = true;
    NoteRunStarted(outcome);
  } else if (const auto* ended = std::get_if<run_event::TStepEnded>(&event)) {
    outcome.Pass.Steps.push_back(*ended->Step);
  } else if (std::holds_alternative<run_event::TPassEnded>(event)) {
    outcome.PassEndTold = true;
  }
}

namespace {

// The board of a run that ended without its report, as the parent knows it:
// what the run told of it, failed for the reason its run failed.
TBoardPassRecord PassWithoutReport(const TPlaceOutcome& outcome) {
  TBoardPassRecord pass = outcome.Pass;
  pass.Place = outcome.Place;
  pass.Index = outcome.Index;
  // A board asked for by its serial is named by it even before its run named it.
  if (pass.SerialNumber.empty()) pass.SerialNumber = outcome.Serial;
  pass.Result = outcome.NotStarted ? "not started" : "failed";
  pass.Reason = outcome.NotStarted ? Reason(TReasonCode::Stopped, "not started: the run was stopped") : FailureOf(outcome);
  pass.Log = outcome.Lines;
  return pass;
}

// The boards of one run as the merged report gives them: the boards its
// report gives, each with its place and index on the bus; a run that
// reported none (a crash, a run never started) has its board all the same,
// with what it printed.
json OutcomeBoards(const TPlaceOutcome& outcome) {
  json boards = json::array();
  const json index = outcome.Index >= 0 ? json(outcome.Index) : json(nullptr);
  const json& report = outcome.Report;
  if (report.is_object() && report.contains("boards") && report["boards"].is_array()) {
    for (json board : report["boards"]) {
      if (!board.is_object()) continue;
      // The run knew its board as its board 0: here it has its place on
      // the bus, as --list names it.
      board["index"] = index;
      board["place"] = outcome.Place;
      // A board chosen by its serial keeps it though its run never named it.
      if (board.value("serial_number", json()).is_null() && !outcome.Pass.SerialNumber.empty()) {
        board["serial_number"] = outcome.Pass.SerialNumber;
      }
      // What its run told cannot be trusted once its channel failed.
      if (!outcome.Fault.Empty()) {
        board["result"] = "failed";
        board["reason"] = outcome.Fault.Sentence;
        board["reason_code"] = ReasonCodeText(outcome.Fault.Code);
      }
      boards.push_back(board);
    }
  }
  if (boards.empty()) {
    json board = BoardReportJson(PassWithoutReport(outcome));
    board["index"] = index;
    boards.push_back(board);
  }
  return boards;
}

}  // namespace

bool FoundNoBoard(const TPlaceOutcome& outcome) {
  const TReasonCode code = FailureOf(outcome).Code;
  return code == TReasonCode::NoBoardAtPlace || code == TReasonCode::NoBoardWithSerial;
}

std::string LogPassItsRunDidNotLog(const TProgramOptions& options, const TPlaceOutcome& outcome) {
  const bool loggedByItsRun = outcome.PassEndTold || (outcome.PassBegunTold && outcome.Status >= 0);
  if (!options.Log || outcome.NotStarted || loggedByItsRun) return {};
  std::string problem;
  for (const json& board : OutcomeBoards(outcome)) {
    // The board as the report gives it, so that the pass is found by its serial.
    TBoardPassRecord pass = BoardFromReportJson(board);
    if (pass.Result == "not started") continue;
    const json after = board.value("firmware_after", json());
    pass.FirmwareAfter = after.is_string() ? after.get<std::string>() : std::string();
    pass.Started = outcome.Pass.Started.empty() ? UtcTimestamp() : outcome.Pass.Started;
    if (!outcome.Pass.Started.empty()) {
      pass.DurationMs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - outcome.PassBegan)
                                                       .count());
    }
    pass.Ended = UtcTimestamp();
    const std::string wrong = LogPass(*options.Log, pass, ProgramNameAndVersion(), HostName());
    if (problem.empty()) problem = wrong;
  }
  return problem;
}

bool BoardPlacesOnBus(TDeviceBackend& devices, std::vector<std::string>& places) {
  places.clear();
  std::vector<std::string> paths;
  if (!devices.ListInterfacePaths(kBoardInterfaceClass, paths)) return false;
  for (const std::string& path : paths) {
    bool rowMatched = false;
    if (ClassifyInterfacePath(path, kKindUsbBoard1802, rowMatched) == 0) continue;
    const std::string place = DevicePlace(path);
    if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  }
  return true;
}

std::vector<std::string> PlaceRunArguments(const TProgramOptions& options, const std::string& place,
                                           std::optional<int> listIndex) {
  std::vector<std::string> arguments{"--unattended"};
  if (options.Simulate) {
    arguments.push_back(options.SetName.empty() ? "--simulate" : "--simulate=" + options.SetName);
  }
  if (options.SimulateDir) arguments.push_back("--simulate-dir=" + *options.SimulateDir);
  if (options.VirtualTime) arguments.push_back("--virtual-time");
  if (options.Steps) arguments.push_back("--steps=" + StepsList(*options.Steps));
  // The parent's read-back choice, spelled out: each board's run is the
  // console updater's, whose own choice may differ from the parent's.
  if (options.Verify) {
    arguments.push_back("--verify");
  } else if (options.NoVerify || !options.Steps || options.Steps->Rpd) {
    arguments.push_back("--no-verify");
  }
  // Each board's run writes as its parent would: compared first or not.
  if (options.Force) arguments.push_back("--force");
  if (options.SkipUnchangedGiven) arguments.push_back("--skip-unchanged");
  if (options.DeviceType) arguments.push_back("--device-type=" + std::to_string(*options.DeviceType));
  arguments.push_back("--place=" + place);
  // Its report and its pass log name the board as the parallel run's report
  // does. No report file of its own: nothing of the run is left behind when
  // this program is killed, and no temporary folder is needed.
  const std::vector<std::string> role = ChildRoleArguments(listIndex);
  arguments.insert(arguments.end(), role.begin(), role.end());
  // Each run appends its own passes as they end: a killed parallel run loses none.
  if (options.Log) arguments.push_back("--log=" + *options.Log);
  return arguments;
}


TPlaceResult ResultOf(const TPlaceOutcome& outcome, bool stopped) {
  if (outcome.NotStarted) return TPlaceResult::NotStarted;
  if (!outcome.Fault.Empty()) return TPlaceResult::Failed;
  const json& report = outcome.Report;
  if (!report.is_object() || !report.contains("boards") || !report["boards"].is_array() || report["boards"].empty()) {
    return TPlaceResult::Failed;
  }
  bool allOk = true;
  for (const json& board : report["boards"]) {
    if (!board.is_object() || !board.contains("result")) return TPlaceResult::Failed;
    if (board["result"] == "not started") return TPlaceResult::NotStarted;
    allOk = allOk && board["result"] == "ok";
  }
  if (outcome.Status == 0) return allOk ? TPlaceResult::Updated : TPlaceResult::Failed;
  // A board finished before the stop reached its run: the run ends failed
  // for the stop alone, and its board is updated. Anything else that went
  // wrong at its end (its board file not kept) is its reason instead.
  const bool stoppedAlone = report.value("reason_code", json()) == ReasonCodeText(TReasonCode::Stopped);
  if (allOk && stopped && outcome.Status == 1 && stoppedAlone) return TPlaceResult::Updated;
  return allOk && !OutputFaultOf(outcome).Empty() ? TPlaceResult::Updated : TPlaceResult::Failed;
}

TFailureReason OutputFaultOf(const TPlaceOutcome& outcome) {
  if (outcome.NotStarted || !outcome.Fault.Empty() || outcome.Status != 1) return {};
  const json& report = outcome.Report;
  if (!report.is_object() || !report.contains("boards") || !report["boards"].is_array() || report["boards"].empty()) {
    return {};
  }
  for (const json& board : report["boards"]) {
    if (!board.is_object() || board.value("result", json()) != "ok") return {};
  }
  const TFailureReason reason = BoardFromReportJson(report).Reason;
  const bool beside = reason.Code == TReasonCode::LogNotWritten || reason.Code == TReasonCode::RecordingNotWritten;
  return beside ? reason : TFailureReason{};
}

TFailureReason FailureOf(const TPlaceOutcome& outcome) {
  if (!outcome.Fault.Empty()) return outcome.Fault;
  const json& report = outcome.Report;
  if (report.is_object() && report.contains("boards") && report["boards"].is_array()) {
    for (const json& board : report["boards"]) {
      const TBoardPassRecord pass = BoardFromReportJson(board);
      if (pass.Result != "ok" && !pass.Reason.Empty()) return pass.Reason;
    }
  }
  // The run's own reason stands beside its board's fields.
  return report.is_object() ? BoardFromReportJson(report).Reason : TFailureReason{};
}

namespace {

std::string Named(const std::vector<std::string>& places) {
  std::string text;
  for (std::size_t n = 0; n < places.size(); ++n) text += (n == 0 ? "" : ", ") + places[n];
  return text;
}

// A board by its place, or by the serial it was asked for when none has it.
std::string NameOf(const TPlaceOutcome& outcome) {
  return outcome.Place.empty() && !outcome.Serial.empty() ? "serial " + outcome.Serial : outcome.Place;
}

}  // namespace

std::string ParallelSummary(const std::vector<TPlaceOutcome>& outcomes, bool stopped) {
  std::vector<std::string> failed;
  std::vector<std::string> notStarted;
  for (const TPlaceOutcome& outcome : outcomes) {
    const TPlaceResult result = ResultOf(outcome, stopped);
    if (result == TPlaceResult::Failed) failed.push_back(NameOf(outcome));
    if (result == TPlaceResult::NotStarted) notStarted.push_back(NameOf(outcome));
  }
  const std::size_t total = outcomes.size();
  std::string line = BoardsUpdated(total, total - failed.size() - notStarted.size());
  if (!failed.empty()) line += ", " + std::to_string(failed.size()) + " failed (" + Named(failed) + ")";
  if (!notStarted.empty()) line += ", " + std::to_string(notStarted.size()) + " not started (" + Named(notStarted) + ")";
  std::vector<TFailureReason> besides;
  for (const TPlaceOutcome& outcome : outcomes) {
    if (const TFailureReason fault = OutputFaultOf(outcome); !fault.Empty()) besides.push_back(fault);
  }
  if (!besides.empty()) line += "; " + OutputFaultsLine(besides);
  if (stopped) line += "; the run was stopped";
  return line;
}

json MergedReport(const std::string& program, const std::string& started, const std::vector<TPlaceOutcome>& outcomes,
                  const std::vector<std::string>& printed, bool failed, const TFailureReason& otherwise) {
  json boards = json::array();
  for (const TPlaceOutcome& outcome : outcomes) {
    for (const json& board : OutcomeBoards(outcome)) boards.push_back(board);
  }
  // The run failed for its first failed board, else for what ended it.
  TFailureReason reason;
  for (const json& board : boards) {
    if (reason.Empty() && failed && board.value("result", "") != "ok") reason = BoardFromReportJson(board).Reason;
  }
  if (failed && reason.Empty()) reason = otherwise;
  return {
      {"format", 1},
      {"program", program},
      {"started", started},
      {"result", failed ? "failed" : "ok"},
      {"reason", reason.Empty() ? json(nullptr) : json(reason.Sentence)},
      {"reason_code", reason.Empty() ? json(nullptr) : json(ReasonCodeText(reason.Code))},
      {"boards", boards},
      {"log", printed},
  };
}

json TParallelReport::Value(int status, const TRunEnding& ending) const {
  std::vector<std::string> lines = Printed;
  lines.insert(lines.end(), ending.Problems.begin(), ending.Problems.end());
  // A board's run may fail with its board updated (its pass log not
  // written): its run's reason says so.
  TFailureReason failedRun;
  for (const TPlaceOutcome& outcome : Outcomes) {
    if (failedRun.Empty() && ResultOf(outcome, Stopped) == TPlaceResult::Failed) failedRun = FailureOf(outcome);
  }
  for (const TPlaceOutcome& outcome : Outcomes) {
    if (failedRun.Empty()) failedRun = OutputFaultOf(outcome);
  }
  const TFailureReason otherwise = !ending.Reason.Empty() ? ending.Reason
                                   : !failedRun.Empty()   ? failedRun
                                   : Stopped              ? Reason(TReasonCode::Stopped, "the run was stopped")
                                                          : Reason(TReasonCode::NoBoardFound, "no board found to update");
  return MergedReport(ProgramNameAndVersion(), Started, Outcomes, lines, status != 0, otherwise);
}

namespace {

// Starts each place's run; a stop that came before a run was started keeps
// it from starting.
std::vector<std::unique_ptr<TChildProcess>> StartRuns(const TProgramOptions& options, const std::string& program,
                                                      const std::vector<int>& indexes, const TStopRequest* stop,
                                                      std::vector<TPlaceOutcome>& outcomes, TPrefixedOutput& output) {
  std::vector<std::unique_ptr<TChildProcess>> children(outcomes.size());
  for (std::size_t n = 0; n < outcomes.size(); ++n) {
    TPlaceOutcome& outcome = outcomes[n];
    // A serial no board has: nothing to run, and its board failed.
    if (outcome.Place.empty() && !outcome.Serial.empty()) continue;
    if (stop != nullptr && stop->Requested()) {
      outcome.NotStarted = true;
      output.Line(outcome.Place, "not started: the run was stopped");
      outcome.Lines.push_back("not started: the run was stopped");
      continue;
    }
    std::string problem;
    const std::optional<int> index = n < indexes.size() ? std::optional<int>(indexes[n]) : std::nullopt;
    NoteRunStarted(outcome);
    children[n] = StartChildProcess(program, PlaceRunArguments(options, outcome.Place, index), problem);
    if (!children[n]) {
      output.Line(outcome.Place, problem);
      outcome.Lines.push_back(problem);
      outcome.Fault = {TReasonCode::RunNotStarted, problem};
    }
  }
  return children;
}

// Follows every run to its end. The runs do not see the terminal's signals:
// a stop reaches them from here, as a request, and their lines are followed
// to their end.
void FollowRuns(std::vector<std::unique_ptr<TChildProcess>>& children, std::vector<TPlaceOutcome>& outcomes,
                TPrefixedOutput& output, const TStopRequest* stop,
                const std::function<void(const TPlaceOutcome& outcome)>& ended) {
  std::atomic<std::size_t> running{0};
  std::vector<std::jthread> followers;
  for (std::size_t n = 0; n < children.size(); ++n) {
    if (!children[n]) continue;
    ++running;
    followers.emplace_back([&, n] {
      FollowPlaceRun(*children[n], outcomes[n], [&](const std::string& line) { output.Line(outcomes[n].Place, line); });
      ended(outcomes[n]);
      --running;
    });
  }
  std::deque<bool> passedOn(children.size(), false);  // real bools, one a run
  while (running.load() > 0) {
    if (stop != nullptr && stop->Requested()) {
      for (std::size_t n = 0; n < children.size(); ++n) {
        if (children[n]) PassStopOn(*children[n], passedOn[n]);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

void PassStopOn(TChildProcess& child, bool& passedOn) {
  if (!passedOn) passedOn = child.PassOnStop();
}

int RunPlacesInParallel(const TProgramOptions& options, const std::string& program,
                        const std::vector<std::string>& places, std::ostream& out, const TStopRequest* stop,
                        const std::vector<int>& indexes, TParallelReport* report, std::ostream* errors,
                        const std::vector<std::string>& serials) {
  const std::string started = UtcTimestamp();
  TPrefixedOutput output(out);
  std::vector<TPlaceOutcome> outcomes(places.size());
  std::vector<std::string> said;  // what was said of the serials no board has
  for (std::size_t n = 0; n < places.size(); ++n) {
    TPlaceOutcome& outcome = outcomes[n];
    outcome.Place = places[n];
    if (n < indexes.size() && !places[n].empty()) outcome.Index = indexes[n];
    if (n < serials.size()) outcome.Serial = serials[n];
    if (outcome.Place.empty() && !outcome.Serial.empty()) {
      // Failed as its run would have failed, with its status: no pass, no pass log line.
      const std::string line = AbsentSerialLine(outcome.Serial);
      outcome.Status = 1;
      outcome.Fault = {TReasonCode::NoBoardWithSerial, line};
      outcome.Lines.push_back(line);
      said.push_back("velmarin-update: " + line);
      if (errors != nullptr) *errors << said.back() << "\n";
    }
  }
  std::vector<std::unique_ptr<TChildProcess>> children = StartRuns(options, program, indexes, stop, outcomes, output);
  // A run that did not log its pass gets its pass-log line the moment it
  // ends: a parallel run killed later keeps it.
  std::mutex mutex;
  std::vector<std::string> problems;
  for (std::size_t n = 0; n < children.size(); ++n) {
    if (children[n] || FoundNoBoard(outcomes[n])) continue;
    if (const std::string problem = LogPassItsRunDidNotLog(options, outcomes[n]); !problem.empty()) {
      problems.push_back(problem);
    }
  }
  FollowRuns(children, outcomes, output, stop, [&](const TPlaceOutcome& outcome) {
    if (FoundNoBoard(outcome)) return;
    const std::string problem = LogPassItsRunDidNotLog(options, outcome);
    const std::lock_guard<std::mutex> lock(mutex);
    if (!problem.empty()) problems.push_back(problem);
  });
  const bool stopped = stop != nullptr && stop->Requested();
  const std::string summary = ParallelSummary(outcomes, stopped);
  out << summary << "\n";
  out.flush();
  for (const std::string& problem : problems) {
    if (errors != nullptr) *errors << "velmarin-update: " << problem << "\n";
  }
  const bool failed = stopped || outcomes.empty() ||
                      !std::all_of(outcomes.begin(), outcomes.end(), [&](const TPlaceOutcome& o) {
                        return ResultOf(o, stopped) == TPlaceResult::Updated && OutputFaultOf(o).Empty();
                      });
  if (report != nullptr) {
    report->Started = started;
    report->Stopped = stopped;
    report->Outcomes = outcomes;
    report->Printed = said;
    const std::vector<std::string> printed = output.Printed();
    report->Printed.insert(report->Printed.end(), printed.begin(), printed.end());
    report->Printed.push_back(summary);
  }
  return failed ? 1 : 0;
}

}  // namespace velmarin
