/*
 * Updates the boards at several places at once by starting one child process for each place.
 * RunPlacesInParallel starts the children, follows the output of each on its own thread and, once
 * those threads have joined, builds the summary, the log entries and the exit status from the
 * outcomes. The followers share one mutex-guarded output, while each writes to its own outcome. If
 * a report is wanted, the children write temporary JSON files, which are merged into one and
 * deleted.
 */
#include "app/parallel_run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "app/pass_log.h"
#include "app/program_version.h"
#include "app/run_report.h"
#include "link/adapter.h"
#include "platform/system/child_process.h"
#include "platform/system/host_name.h"
#include "platform/devices/device_backend.h"

namespace velmarin {
namespace {

using nlohmann::json;

std::string ReadWholeFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that can't be opened reads as empty text, which MergedReportJson then treats as a run
  // that reported no board.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines a run prints, each with its place in front, on the one output.
class TPrefixedOutput {
 public:
  explicit TPrefixedOutput(std::ostream& out) : out_(out) {}

  void Line(const std::string& place, const std::string& line) {
    // One lock covers both the stream and the kept list, so lines from different runs never mix
    // and the list has the same order as the output.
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
  // Holds the text after the last newline, since a read can end in the middle of a line. If
  // "ab\r\ncd" arrives, "ab" is emitted and "cd" stays here until its newline or the end of the
  // output.
  std::string pending;
  char buffer[4096];
  auto emit = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    output.Line(outcome.Place, line);
    // The move has to come last, because the output call above still reads the line.
    outcome.Lines.push_back(std::move(line));
  };
  for (std::size_t got; (got = child.Read(buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      emit(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  // A last line without a newline would otherwise be lost.
  if (!pending.empty()) emit(pending);
  // The output is read to its end before waiting, so the child is not left blocked on output that
  // nobody reads.
  outcome.Status = child.Wait();
  if (outcome.Status < 0) emit("the run at " + outcome.Place + " ended without its result: it crashed or was killed");
}

std::string TemporaryReportName(std::size_t n) {
  // The random number keeps separate program runs apart, and the index keeps the places within one
  // run apart even if a number repeats.
  std::random_device random;
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  return (folder / ("velmarin-update-" + std::to_string(random()) + "-" + std::to_string(n) + ".json")).string();
}

}  // namespace

std::string LogRunWithoutResult(const TProgramOptions& options, const TPlaceOutcome& outcome,
                                const std::string& started) {
  // A run that ended with a status of its own was given --log and appends its own passes, so an
  // entry here would be a second one. A negative status means it ended without a result.
  if (!options.Log || outcome.Status >= 0) return {};
  TBoardPassRecord pass;
  pass.Place = outcome.Place;
  pass.Index = -1;
  pass.Started = started;
  // This is the time of the call, after every follower has finished, so it can be later than the
  // moment the run died.
  pass.Ended = UtcTimestamp();
  pass.Result = "failed";
  return AppendPassLog(*options.Log,
                       PassLogLine(pass, std::string("velmarin-update ") + kProgramVersion, HostName()));
}

bool BoardPlacesOnBus(TDeviceBackend& devices, std::vector<std::string>& places) {
  // Cleared before the listing, so a false return leaves the list empty. True with an empty list
  // means that the listing worked but gave no place.
  places.clear();
  std::vector<std::string> paths;
  if (!devices.ListInterfacePaths(kBoardInterfaceClass, paths)) return false;
  for (const std::string& path : paths) {
    bool rowMatched = false;
    if (ClassifyInterfacePath(path, kKindUsbBoard1802, rowMatched) == 0) continue;
    const std::string place = DevicePlace(path);
    // Paths that share a place count once, in the order first seen, so two runs are not started on
    // the same place.
    if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  }
  return true;
}

std::vector<std::string> PlaceRunArguments(const TProgramOptions& options, const std::string& place,
                                           const std::string& report) {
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
  // This is the temporary file of the one run, not the report the user named, which the parent
  // writes after merging.
  if (!report.empty()) arguments.push_back("--report=" + report);
  // Each run appends its own passes as they end: a killed parallel run loses none.
  if (options.Log) arguments.push_back("--log=" + *options.Log);
  return arguments;
}

std::string ParallelSummary(const std::vector<TPlaceOutcome>& outcomes) {
  std::vector<std::string> failed;
  for (const TPlaceOutcome& outcome : outcomes) {
    // Any status but zero counts as failed, negative ones included. Statuses 0, 1 and -1 at places
    // 1-1, 1-2 and 1-3 give "3 boards: 1 updated, 2 failed (1-2, 1-3)".
    if (outcome.Status != 0) failed.push_back(outcome.Place);
  }
  const std::size_t total = outcomes.size();
  std::string line = std::to_string(total) + (total == 1 ? " board: " : " boards: ") +
                     std::to_string(total - failed.size()) + " updated";
  if (!failed.empty()) {
    line += ", " + std::to_string(failed.size()) + " failed (";
    for (std::size_t n = 0; n < failed.size(); ++n) line += (n == 0 ? "" : ", ") + failed[n];
    line += ")";
  }
  return line;
}

std::string MergedReportJson(const std::string& program, const std::string& started,
                             const std::vector<TPlaceOutcome>& outcomes, const std::vector<std::string>& reports,
                             const std::vector<std::string>& printed) {
  json boards = json::array();
  // With no outcomes at all the result is "failed", which agrees with the exit status of
  // RunPlacesInParallel.
  bool failed = outcomes.empty();
  for (std::size_t n = 0; n < outcomes.size(); ++n) {
    const TPlaceOutcome& outcome = outcomes[n];
    failed = failed || outcome.Status != 0;
    // With exceptions turned off, empty or broken text gives a discarded value instead of
    // throwing. It is not an object, so the run falls through to the failed entry below.
    const json report = json::parse(n < reports.size() ? reports[n] : std::string(), nullptr, false);
    bool listed = false;
    if (report.is_object() && report.contains("boards") && report["boards"].is_array()) {
      for (json board : report["boards"]) {
        if (!board.is_object()) continue;
        // A place the run reported itself is kept; a missing or null one is filled in from the
        // outcome.
        if (!board.contains("place") || board["place"].is_null()) board["place"] = outcome.Place;
        boards.push_back(board);
        listed = true;
      }
    }
    // A run that reported no board (no board at its place, a crash) still
    // has its board in the report, as failed, with what it printed.
    if (!listed) {
      TBoardPassRecord pass;
      pass.Place = outcome.Place;
      pass.Result = "failed";
      pass.Log = outcome.Lines;
      json board = BoardReportJson(pass);
      board["index"] = nullptr;  // it never got one
      boards.push_back(board);
    }
  }
  const json merged = {
      {"format", 1}, {"program", program}, {"started", started}, {"result", failed ? "failed" : "ok"},
      {"boards", boards}, {"log", printed},
  };
  // The log holds raw child output, which may not be valid UTF-8. The replace handler substitutes
  // such bytes, where the default one would throw and lose the report.
  return merged.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int RunPlacesInParallel(const TProgramOptions& options, const std::string& program,
                        const std::vector<std::string>& places, std::ostream& out, std::ostream& errors) {
  const std::string started = UtcTimestamp();
  TPrefixedOutput output(out);
  // Sized once before any thread starts and not resized later, because the followers hold
  // references to the elements.
  std::vector<TPlaceOutcome> outcomes(places.size());
  std::vector<std::string> reportFiles(places.size());
  std::vector<std::unique_ptr<TChildProcess>> children(places.size());
  for (std::size_t n = 0; n < places.size(); ++n) {
    outcomes[n].Place = places[n];
    if (options.Report) reportFiles[n] = TemporaryReportName(n);
    std::string problem;
    children[n] = StartChildProcess(program, PlaceRunArguments(options, places[n], reportFiles[n]), problem);
    // A run that can't start doesn't stop the others. It gets no follower, so its problem is
    // printed and kept here.
    if (!children[n]) {
      output.Line(places[n], problem);
      outcomes[n].Lines.push_back(problem);
    }
  }
  {
    // The jthreads join when this block closes, so the code below reads finished outcomes without
    // a lock.
    std::vector<std::jthread> followers;
    for (std::size_t n = 0; n < places.size(); ++n) {
      if (children[n]) followers.emplace_back([&, n] { FollowRun(*children[n], outcomes[n], output); });
    }
  }
  const std::string summary = ParallelSummary(outcomes);
  out << summary << "\n";
  out.flush();
  for (const TPlaceOutcome& outcome : outcomes) {
    if (const std::string problem = LogRunWithoutResult(options, outcome, started); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
    }
  }
  // all_of is true for an empty range, hence the separate check that there was at least one
  // outcome.
  int status = std::all_of(outcomes.begin(), outcomes.end(), [](const TPlaceOutcome& o) { return o.Status == 0; }) &&
                       !outcomes.empty()
                   ? 0
                   : 1;
  if (options.Report) {
    std::vector<std::string> reports;
    for (const std::string& file : reportFiles) {
      reports.push_back(ReadWholeFile(file));
      // The error code form keeps remove from throwing if a file can't be deleted.
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
    std::vector<std::string> printed = output.Printed();
    // The summary went straight to the stream without a place prefix, so it has to be added to the
    // report's log here.
    printed.push_back(summary);
    const std::string problem = WriteReportText(
        MergedReportJson(std::string("velmarin-update ") + kProgramVersion, started, outcomes, reports, printed),
        *options.Report);
    if (!problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      // A report that can't be written fails the whole run even if every board was updated,
      // whereas a log problem above is just printed.
      status = 1;
    }
  }
  return status;
}

}  // namespace velmarin
