#include "modes/station_run.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>

#include "run/board_changes.h"
#include "modes/parallel_run.h"
#include "outputs/run_ending.h"
#include "outputs/run_report.h"
#include "modes/station_book.h"
#include "outputs/station_view.h"
#include "platform/process/child_process.h"

namespace velmarin {
namespace {

// The boards that came and went on the program's bus, the boards already
// there arriving first.
class TChangesWatch final : public TStationWatch {
 public:
  explicit TChangesWatch(TBoardChanges& changes) : changes_(changes) {}

  std::vector<std::pair<bool, std::string>> Take() override {
    std::vector<std::pair<bool, std::string>> taken;
    if (first_) {
      first_ = false;
      for (const std::string& place : changes_.Places()) taken.emplace_back(true, place);
    }
    for (const TBoardChange& change : changes_.Take()) taken.emplace_back(change.Arrived, change.Place);
    return taken;
  }
  void Hold(const std::string& place) override { changes_.Hold(place); }
  void Release(const std::string& place) override { changes_.Release(place); }

 private:
  TBoardChanges& changes_;
  bool first_ = true;
};

// What the runs tell the station, in the order they told it, from the
// threads that read them.
struct TRunEvent {
  std::string Place;
  bool Ended = false;
  std::string Line;  // a line the run printed
  int Status = -1;   // with Ended

  static TRunEvent Printed(const std::string& place, std::string line) { return {place, false, std::move(line), -1}; }
  static TRunEvent End(const std::string& place, int status) { return {place, true, {}, status}; }
};

class TRunEvents {
 public:
  void Push(TRunEvent event) {
    const std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::deque<TRunEvent> TakeAll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::deque<TRunEvent> taken;
    taken.swap(events_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::deque<TRunEvent> events_;
};

void FollowPass(TChildProcess& child, const std::string& place, TRunEvents& events) {
  std::string pending;
  char buffer[4096];
  auto emit = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    events.Push(TRunEvent::Printed(place, std::move(line)));
  };
  for (std::size_t got; (got = child.Read(buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      emit(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) emit(pending);
  events.Push(TRunEvent::End(place, child.Wait()));
}

// One pass of the station: its run and what it printed and reported.
struct TPass {
  TPlaceOutcome Outcome;
  std::string Reason;  // the last line that says why, should the pass fail
  std::unique_ptr<TChildProcess> Child;
  std::jthread Follower;
  bool Ended = false;
  bool StopPassedOn = false;  // the run took the station's stop as its own
};

// The step a header line starts: "*** Update RPD ***" is "RPD".
std::string StepOfHeader(const std::string& line) {
  static constexpr std::string_view kHead = "*** Update ";
  static constexpr std::string_view kTail = " ***";
  if (line.size() <= kHead.size() + kTail.size() || !line.starts_with(kHead) || !line.ends_with(kTail)) return {};
  return line.substr(kHead.size(), line.size() - kHead.size() - kTail.size());
}

// A line that says why a pass fails: a log line of the run (indented) or a
// problem it said ("velmarin-update: no board at place 1-3").
std::string ReasonOf(const std::string& line) {
  static constexpr std::string_view kProgram = "velmarin-update: ";
  if (line.starts_with(kProgram)) return line.substr(kProgram.size());
  if (!line.starts_with("   ") || line.starts_with("   Opening board") || line.starts_with("   loading flash") ||
      line.starts_with("   ...finished")) {
    return {};
  }
  return line.substr(line.find_first_not_of(' '));
}

}  // namespace

std::unique_ptr<TStationWatch> WatchBoardChanges(TBoardChanges& changes) {
  return std::make_unique<TChangesWatch>(changes);
}

int RunStation(const TProgramOptions& options, const std::string& program, TStationWatch& watch,
               const TStationMachine& machine, std::ostream& out, std::ostream& errors, bool terminal,
               TParallelReport* report) {
  const std::string started = UtcTimestamp();
  TStationBook book(options.Places);
  TRunEvents events;
  std::vector<std::unique_ptr<TPass>> passes;  // every pass, in the order they began
  std::vector<std::string> printed;            // the lines as printed, for the report
  std::size_t drawn = 0;
  std::uint64_t drawnAt = 0;
  bool stopping = false;

  auto line = [&](const std::string& place, const std::string& text) {
    const std::string prefixed = "[" + place + "] " + text;
    printed.push_back(prefixed);
    if (!terminal) out << prefixed << "\n" << std::flush;
  };
  auto running = [&](const std::string& place) -> TPass* {
    for (auto& pass : passes) {
      if (!pass->Ended && pass->Outcome.Place == place) return pass.get();
    }
    return nullptr;
  };
  auto draw = [&](bool now) {
    if (!terminal) return;
    const std::uint64_t time = machine.NowMs();
    // A quarter of a second between redraws keeps the elapsed times moving
    // without flooding a slow terminal.
    if (!now && drawn > 0 && time - drawnAt < 250) return;
    const std::vector<std::string> lines =
        StationLines(book.Places(), book.PassesUpdated(), book.PassesFailed(), time);
    out << StationRedraw(lines, drawn) << std::flush;
    drawn = lines.size();
    drawnAt = time;
  };

  if (!terminal) {
    std::string at;
    for (const std::string& place : options.Places) at += (at.empty() ? " at " : ", ") + place;
    out << "station: waiting for boards" << at << "; Ctrl-C stops it\n"
        << std::flush;
  }
  for (;;) {
    if (!stopping && machine.StopRequested && machine.StopRequested()) {
      stopping = true;
      if (!terminal) out << "station: stopping: no new update begins, the running ones end\n" << std::flush;
    }
    // The runs do not see the terminal's signals: the stop reaches them from
    // here. A run that does not take it yet (still starting) is asked again.
    if (stopping) {
      for (auto& pass : passes) {
        if (!pass->Ended && pass->Child && !pass->StopPassedOn) pass->StopPassedOn = pass->Child->PassOnStop();
      }
    }
    for (const auto& change : watch.Take()) {
      const bool plugged = change.first;
      const std::string& place = change.second;
      const bool watched = options.Places.empty() ||
                           std::find(options.Places.begin(), options.Places.end(), place) != options.Places.end();
      if (!watched) continue;
      if (plugged) {
        book.Plugged(place);
      } else {
        const bool wasWaiting = std::any_of(book.Places().begin(), book.Places().end(), [&](const TPlaceStatus& s) {
          return s.Place == place && s.State == TPlaceState::Waiting;
        });
        book.Unplugged(place);
        if (!wasWaiting && running(place) == nullptr) line(place, "waiting");
      }
    }
    for (const std::string& place : book.TakeDue(machine.NowMs(), stopping)) {
      auto pass = std::make_unique<TPass>();
      pass->Outcome.Place = place;
      // A station knows its boards by their places alone: no index, in the
      // report as in the pass log.
      std::vector<std::string> arguments = PlaceRunArguments(options, place, -1);
      if (terminal) arguments.push_back("--progress-lines");
      std::string problem;
      pass->Child = StartChildProcess(program, arguments, problem);
      watch.Hold(place);
      line(place, "updating");
      if (!pass->Child) {
        pass->Reason = problem;
        events.Push(TRunEvent::Printed(place, problem));
        events.Push(TRunEvent::End(place, -1));
      } else {
        pass->Follower = std::jthread([&events, &child = *pass->Child, place] { FollowPass(child, place, events); });
      }
      passes.push_back(std::move(pass));
    }
    for (TRunEvent& event : events.TakeAll()) {
      TPass* pass = running(event.Place);
      if (pass == nullptr) continue;
      if (!event.Ended) {
        // The run's report is for the station's report, not for the eye.
        if (event.Line.starts_with(kReportToParentMark)) {
          pass->Outcome.Report = event.Line.substr(std::string(kReportToParentMark).size());
          continue;
        }
        // The lines a station's view reads are not for the eye.
        if (event.Line.starts_with("@board ")) {
          book.NoteBoard(event.Place, event.Line.substr(7));
          continue;
        }
        if (event.Line.starts_with("@progress ")) {
          book.NotePercent(event.Place, std::atoi(event.Line.c_str() + 10));
          continue;
        }
        if (const std::string step = StepOfHeader(event.Line); !step.empty()) book.NoteStep(event.Place, step);
        if (const std::string reason = ReasonOf(event.Line); !reason.empty()) pass->Reason = reason;
        pass->Outcome.Lines.push_back(event.Line);
        line(event.Place, event.Line);
        continue;
      }
      pass->Follower = {};
      pass->Ended = true;
      pass->Outcome.Status = event.Status;
      const TPlaceResult result = ResultOf(pass->Outcome, pass->StopPassedOn);
      const bool updated = result == TPlaceResult::Updated;
      if (event.Status < 0) {
        pass->Reason = "the run ended without its result: it crashed or was killed";
        pass->Outcome.Lines.push_back(pass->Reason);
        if (const std::string problem = LogRunWithoutResult(options, pass->Outcome, started); !problem.empty()) {
          errors << "velmarin-update: " << problem << "\n";
        }
      }
      // A run stopped before it began on its board left it as it was.
      if (result == TPlaceResult::NotStarted) pass->Reason = "not started: the station was stopped";
      if (pass->Reason.empty()) pass->Reason = "the run ended with status " + std::to_string(event.Status);
      book.PassEnded(event.Place, updated, pass->Reason, machine.NowMs());
      watch.Release(event.Place);
      line(event.Place, updated ? std::string("updated") : "failed: " + pass->Reason);
      draw(true);
    }
    draw(false);
    if (stopping && !book.Busy()) break;
    machine.Pause(100);
  }
  draw(true);
  const std::string summary = StationSummary(book.PassesUpdated(), book.PassesFailed());
  out << summary << "\n" << std::flush;
  printed.push_back(summary);
  const int status = book.PassesFailed() == 0 ? 0 : 1;
  if (report != nullptr) {
    report->Started = started;
    report->Outcomes.clear();
    for (const auto& pass : passes) report->Outcomes.push_back(pass->Outcome);
    report->Printed = printed;
  }
  return status;
}

}  // namespace velmarin
