#include "modes/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "outputs/pass_log.h"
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
    const std::string prefixed = "[" + place + "] " + line;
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

// Reads a run's output to its end, line by line.
void FollowRun(TChildProcess& child, TPlaceOutcome& outcome, TPrefixedOutput& output) {
  std::string pending;
  char buffer[4096];
  const std::string mark = kReportToParentMark;
  auto emit = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The run's report is for this program, not for the user.
    if (line.starts_with(mark)) {
      outcome.Report = line.substr(mark.size());
      return;
    }
    output.Line(outcome.Place, line);
    outcome.Lines.push_back(std::move(line));
  };
  for (std::size_t got; (got = child.Read(buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      emit(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) emit(pending);
  outcome.Status = child.Wait();
  if (outcome.Status < 0) emit("the run at " + outcome.Place + " ended without its result: it crashed or was killed");
}

}  // namespace

std::string LogRunWithoutResult(const TProgramOptions& options, const TPlaceOutcome& outcome,
                                const std::string& started) {
  if (!options.Log || outcome.Status >= 0 || outcome.NotStarted) return {};
  TBoardPassRecord pass;
  pass.Place = outcome.Place;
  pass.Index = -1;
  pass.Started = started;
  pass.Ended = UtcTimestamp();
  pass.Result = "failed";
  return AppendPassLog(*options.Log,
                       PassLogLine(pass, ProgramNameAndVersion(), HostName()));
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
  if (options.Verify) arguments.push_back("--verify");
  if (options.DeviceType) arguments.push_back("--device-type=" + std::to_string(*options.DeviceType));
  arguments.push_back("--place=" + place);
  // Its report and its pass log name the board as the parallel run's report does.
  if (listIndex) arguments.push_back("--list-index=" + std::to_string(*listIndex));
  // No file of its own: nothing of the run is left behind when this
  // program is killed, and no temporary folder is needed.
  arguments.push_back("--report-to-parent");
  // Each run appends its own passes as they end: a killed parallel run loses none.
  if (options.Log) arguments.push_back("--log=" + *options.Log);
  return arguments;
}


// A run asked to stop ends with status 1 even when its board was finished; a
// problem at its end (its board file not kept) is the last line of its log.
TPlaceResult ResultOf(const TPlaceOutcome& outcome, bool stopped) {
  if (outcome.NotStarted) return TPlaceResult::NotStarted;
  const json report = json::parse(outcome.Report, nullptr, false);
  if (!report.is_object() || !report.contains("boards") || !report["boards"].is_array() || report["boards"].empty()) {
    return outcome.Status == 0 ? TPlaceResult::Updated : TPlaceResult::Failed;
  }
  bool allOk = true;
  for (const json& board : report["boards"]) {
    if (!board.is_object() || !board.contains("result")) return TPlaceResult::Failed;
    if (board["result"] == "not started") return TPlaceResult::NotStarted;
    allOk = allOk && board["result"] == "ok";
  }
  if (outcome.Status == 0) return allOk ? TPlaceResult::Updated : TPlaceResult::Failed;
  bool endedBadly = false;
  if (report.contains("log") && report["log"].is_array()) {
    for (const json& line : report["log"]) {
      endedBadly = endedBadly || (line.is_string() && line.get<std::string>().starts_with("velmarin-update: "));
    }
  }
  return allOk && stopped && outcome.Status == 1 && !endedBadly ? TPlaceResult::Updated : TPlaceResult::Failed;
}

namespace {

std::string Named(const std::vector<std::string>& places) {
  std::string text;
  for (std::size_t n = 0; n < places.size(); ++n) text += (n == 0 ? "" : ", ") + places[n];
  return text;
}

}  // namespace

std::string ParallelSummary(const std::vector<TPlaceOutcome>& outcomes, bool stopped) {
  std::vector<std::string> failed;
  std::vector<std::string> notStarted;
  for (const TPlaceOutcome& outcome : outcomes) {
    const TPlaceResult result = ResultOf(outcome, stopped);
    if (result == TPlaceResult::Failed) failed.push_back(outcome.Place);
    if (result == TPlaceResult::NotStarted) notStarted.push_back(outcome.Place);
  }
  const std::size_t total = outcomes.size();
  std::string line = std::to_string(total) + (total == 1 ? " board: " : " boards: ") +
                     std::to_string(total - failed.size() - notStarted.size()) + " updated";
  if (!failed.empty()) line += ", " + std::to_string(failed.size()) + " failed (" + Named(failed) + ")";
  if (!notStarted.empty()) line += ", " + std::to_string(notStarted.size()) + " not started (" + Named(notStarted) + ")";
  if (stopped) line += "; the run was stopped";
  return line;
}

json MergedReport(const std::string& program, const std::string& started, const std::vector<TPlaceOutcome>& outcomes,
                  const std::vector<std::string>& printed, bool failed) {
  json boards = json::array();
  for (const TPlaceOutcome& outcome : outcomes) {
    const json index = outcome.Index >= 0 ? json(outcome.Index) : json(nullptr);
    const json report = json::parse(outcome.Report, nullptr, false);
    bool listed = false;
    if (report.is_object() && report.contains("boards") && report["boards"].is_array()) {
      for (json board : report["boards"]) {
        if (!board.is_object()) continue;
        // The run knew its board as its board 0: here it has its place on
        // the bus, as --list names it.
        board["index"] = index;
        board["place"] = outcome.Place;
        boards.push_back(board);
        listed = true;
      }
    }
    // A run that reported no board (a crash, a run never started) still has
    // its board in the report, with what it printed.
    if (!listed) {
      TBoardPassRecord pass;
      pass.Place = outcome.Place;
      pass.Result = outcome.NotStarted ? "not started" : "failed";
      pass.Log = outcome.Lines;
      json board = BoardReportJson(pass);
      board["index"] = index;
      boards.push_back(board);
    }
  }
  return {
      {"format", 1}, {"program", program}, {"started", started}, {"result", failed ? "failed" : "ok"},
      {"boards", boards}, {"log", printed},
  };
}

json TParallelReport::Value(int status, const std::vector<std::string>& problems) const {
  std::vector<std::string> lines = Printed;
  lines.insert(lines.end(), problems.begin(), problems.end());
  return MergedReport(ProgramNameAndVersion(), Started, Outcomes, lines, status != 0);
}

int RunPlacesInParallel(const TProgramOptions& options, const std::string& program,
                        const std::vector<std::string>& places, std::ostream& out, const TStopRequest* stop,
                        const std::vector<int>& indexes, TParallelReport* report, std::ostream* errors) {
  const std::string started = UtcTimestamp();
  TPrefixedOutput output(out);
  std::vector<TPlaceOutcome> outcomes(places.size());
  std::vector<std::unique_ptr<TChildProcess>> children(places.size());
  for (std::size_t n = 0; n < places.size(); ++n) {
    outcomes[n].Place = places[n];
    if (n < indexes.size()) outcomes[n].Index = indexes[n];
    // A stop that came before a run was started keeps it from starting.
    if (stop != nullptr && stop->Requested()) {
      outcomes[n].NotStarted = true;
      output.Line(places[n], "not started: the run was stopped");
      outcomes[n].Lines.push_back("not started: the run was stopped");
      continue;
    }
    std::string problem;
    children[n] = StartChildProcess(
        program, PlaceRunArguments(options, places[n], n < indexes.size() ? std::optional<int>(indexes[n]) : std::nullopt),
        problem);
    if (!children[n]) {
      output.Line(places[n], problem);
      outcomes[n].Lines.push_back(problem);
    }
  }
  {
    std::atomic<std::size_t> running{0};
    std::vector<std::jthread> followers;
    for (std::size_t n = 0; n < places.size(); ++n) {
      if (!children[n]) continue;
      ++running;
      followers.emplace_back([&, n] {
        FollowRun(*children[n], outcomes[n], output);
        --running;
      });
    }
    // The runs do not see the terminal's signals: a stop reaches them from
    // here, as a request, and their lines are followed to their end. A run
    // that does not take it yet (still starting) is asked again.
    std::vector<bool> passedOn(places.size(), false);
    while (running.load() > 0) {
      if (stop != nullptr && stop->Requested()) {
        for (std::size_t n = 0; n < places.size(); ++n) {
          if (children[n] && !passedOn[n]) passedOn[n] = children[n]->PassOnStop();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const bool stopped = stop != nullptr && stop->Requested();
  const std::string summary = ParallelSummary(outcomes, stopped);
  out << summary << "\n";
  out.flush();
  for (const TPlaceOutcome& outcome : outcomes) {
    const std::string problem = LogRunWithoutResult(options, outcome, started);
    if (!problem.empty() && errors != nullptr) *errors << "velmarin-update: " << problem << "\n";
  }
  const bool failed = stopped || outcomes.empty() ||
                      !std::all_of(outcomes.begin(), outcomes.end(),
                                   [&](const TPlaceOutcome& o) { return ResultOf(o, stopped) == TPlaceResult::Updated; });
  if (report != nullptr) {
    report->Started = started;
    report->Outcomes = outcomes;
    report->Printed = output.Printed();
    report->Printed.push_back(summary);
  }
  return failed ? 1 : 0;
}

}  // namespace velmarin
