#include "modes/station_run.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "modes/child_channel.h"
#include "modes/parallel_run.h"
#include "modes/station_book.h"
#include "outputs/message_lines.h"
#include "outputs/run_report.h"
#include "outputs/run_summary.h"
#include "outputs/station_screen.h"
#include "outputs/station_view.h"
#include "platform/process/child_process.h"
#include "run/board_changes.h"
#include "board/board_vocabulary.h"

namespace velmarin {
namespace {

// The boards that came and went on the program's bus, the boards already
// there arriving first.
class TChangesWatch final : public TStationWatch {
 public:
  explicit TChangesWatch(TBoardChanges& changes) : changes_(changes) {}

  std::vector<std::pair<bool, std::string>> Take() override {
    std::vector<std::pair<bool, std::string>> taken;
    leftDuringPass_.clear();
    if (first_) {
      first_ = false;
      for (const std::string& place : changes_.Places()) taken.emplace_back(true, place);
    }
    for (const TBoardChange& change : changes_.Take()) {
      taken.emplace_back(change.Arrived, change.Place);
      if (!change.Arrived && change.DuringHold) leftDuringPass_.insert(change.Place);
    }
    return taken;
  }
  bool LeftDuringItsPass(const std::string& place) const override { return leftDuringPass_.count(place) != 0; }
  void Hold(const std::string& place) override { changes_.Hold(place); }
  void Release(const std::string& place) override { changes_.Release(place); }
  int IndexOf(const std::string& place) const override {
    const std::vector<std::string> places = changes_.Places();
    const auto found = std::find(places.begin(), places.end(), place);
    return found == places.end() ? -1 : static_cast<int>(found - places.begin());
  }

 private:
  TBoardChanges& changes_;
  bool first_ = true;
  std::set<std::string> leftDuringPass_;  // of the last Take's removals
};

// What a pass's run told the station, copied out of the thread that follows
// the run, to be taken in order by the station's own loop.
namespace pass_news {
struct TSaid {
  std::string Line;
};
struct TBoard {
  std::string Ident;
  std::string Serial;  // the board's serial number, from its ident
};
struct TStep {
  std::string Name;
};
struct TPercent {
  int Percent = -1;
};
struct TEnded {};
}  // namespace pass_news
using TPassNews =
    std::variant<pass_news::TSaid, pass_news::TBoard, pass_news::TStep, pass_news::TPercent, pass_news::TEnded>;

// Whether an updated board's pass wrote nothing: every board its run
// reported held everything already.
bool NothingWritten(const TPlaceOutcome& outcome) {
  const nlohmann::json& report = outcome.Report;
  if (!report.is_object() || !report.contains("boards") || !report["boards"].is_array() || report["boards"].empty()) {
    return false;
  }
  for (const nlohmann::json& board : report["boards"]) {
    const std::optional<bool> changed = BoardFromReportJson(board).Changed;
    if (!changed || *changed) return false;
  }
  return true;
}

// One pass of the station: its run and what it told.
struct TPass {
  TPlaceOutcome Outcome;
  std::unique_ptr<TChildProcess> Child;
  std::mutex Mutex;
  std::deque<TPassNews> News;  // under Mutex
  std::jthread Follower;
  bool Ended = false;
  bool StopPassedOn = false;  // the run took the station's stop as its own

  void Tell(TPassNews news) {
    const std::lock_guard<std::mutex> lock(Mutex);
    News.push_back(std::move(news));
  }
  std::deque<TPassNews> TakeNews() {
    const std::lock_guard<std::mutex> lock(Mutex);
    std::deque<TPassNews> taken;
    taken.swap(News);
    return taken;
  }
};

// Follows a pass's run: what it says, and the facts the view shows.
void FollowPass(TPass& pass) {
  class TListener final : public TChildListener {
   public:
    explicit TListener(TPass& pass) : pass_(pass) {}
    void Said(const std::string& line) override { pass_.Tell(pass_news::TSaid{line}); }
    void Observe(const TRunEvent& event) override {
      // The board's facts stay with the pass, read once its end is told.
      NotePassFact(pass_.Outcome, event);
      std::visit(TEventCases{
                     [this](const run_event::TPassBegun& begun) {
                       pass_.Tell(pass_news::TBoard{begun.Pass->Ident, SerialNumber(begun.Pass->Ident)});
                     },
                     [this](const run_event::TStepBegun& begun) { pass_.Tell(pass_news::TStep{begun.Step}); },
                     [this](const run_event::TProgress& progress) {
                       pass_.Tell(pass_news::TPercent{progress.StepPercent});
                     },
                     [](const auto&) {},
                 },
                 event);
    }

   private:
    TPass& pass_;
  } listener(pass);
  const TChildEnd end = FollowChild(*pass.Child, pass.Outcome.Place, listener);
  // Only this thread writes these until the end is told.
  pass.Outcome.Status = end.Status;
  pass.Outcome.Report = end.Report;
  pass.Outcome.Fault = end.Fault;
  pass.Tell(pass_news::TEnded{});
}

// A station at work: its book of places, its passes and what it printed.
class TStation {
 public:
  TStation(const TStationSetting& setting, TStationWatch& watch, const TStationMachine& machine, std::ostream& out,
           std::ostream& errors)
      : setting_(setting), watch_(watch), machine_(machine), out_(out), ownMessages_(errors),
        messages_(setting.Messages != nullptr ? *setting.Messages : ownMessages_), book_(setting.Options.Places),
        started_(UtcTimestamp()) {
    if (setting.Terminal) screen_ = std::make_unique<TStationScreen>(out, setting.TerminalSize, setting.CutMark);
  }

  int Run(TParallelReport* report);

 private:
  void Line(const std::string& place, const std::string& text);
  void Tell(const TStationEvent& event);
  const TPlaceStatus* Status(const std::string& place) const;
  void PassOnStop();
  void FollowWatch();
  // With --serial: whether a board plugged in (or out) at a place is one of
  // the station's, its serial read as it arrives.
  bool TakesBoard(bool plugged, const std::string& place);
  void BeginPasses();
  void TakeNews();
  void EndPass(TPass& pass);
  TPass* Running(const std::string& place);

  const TStationSetting& setting_;
  TStationWatch& watch_;
  const TStationMachine& machine_;
  std::ostream& out_;
  TMessageLines ownMessages_;  // straight to the errors given, when the program gives no lines of its own
  TMessageLines& messages_;
  std::unique_ptr<TStationScreen> screen_;  // on a terminal
  TStationBook book_;
  std::string started_;
  std::vector<std::unique_ptr<TPass>> passes_;  // every pass, in the order they began
  std::vector<std::string> printed_;            // the lines as printed, for the report
  std::vector<TFailureReason> besides_;         // updated boards whose pass log or recording failed
  std::set<std::string> passedOver_;            // with --serial: places whose board has none of the serials
  std::map<std::string, std::string> serialAt_;  // with --serial: the serial of each place's board taken
  bool stopping_ = false;
};

void TStation::Line(const std::string& place, const std::string& text) {
  const std::string prefixed = PlaceLine(place, text);
  printed_.push_back(prefixed);
  if (!setting_.Terminal) out_ << prefixed << "\n" << std::flush;
}

TPass* TStation::Running(const std::string& place) {
  for (auto& pass : passes_) {
    if (!pass->Ended && pass->Outcome.Place == place) return pass.get();
  }
  return nullptr;
}

void TStation::Tell(const TStationEvent& event) {
  if (screen_) screen_->Observe(event);
  for (TStationObserver* observer : setting_.Observers) {
    if (observer != nullptr) observer->Observe(event);
  }
}

const TPlaceStatus* TStation::Status(const std::string& place) const {
  for (const TPlaceStatus& status : book_.Places()) {
    if (status.Place == place) return &status;
  }
  return nullptr;
}

void TStation::PassOnStop() {
  if (!stopping_ && machine_.StopRequested && machine_.StopRequested()) {
    stopping_ = true;
    Tell(station_event::TStopping{});
    if (!setting_.Terminal) out_ << "station: stopping: no new update begins, the running ones end\n" << std::flush;
  }
  // The runs do not see the terminal's signals: the stop reaches them from
  // here. A run that does not take it yet (still starting) is asked again.
  if (!stopping_) return;
  for (auto& pass : passes_) {
    if (!pass->Ended && pass->Child) PassStopOn(*pass->Child, pass->StopPassedOn);
  }
}

void TStation::FollowWatch() {
  const std::vector<std::string>& watched = setting_.Options.Places;
  // The change's two parts by name: clang 14 lets no lambda name a
  // structured binding.
  for (const auto& change : watch_.Take()) {
    const bool plugged = change.first;
    const std::string& place = change.second;
    if (!watched.empty() && std::find(watched.begin(), watched.end(), place) == watched.end()) continue;
    if (!TakesBoard(plugged, place)) continue;
    if (plugged) {
      const bool served = Status(place) != nullptr;
      book_.Plugged(place);
      if (Status(place) == nullptr) continue;
      if (!served) Tell(station_event::TPlaceServed{place});
      Tell(station_event::TBoardPlugged{place});
      continue;
    }
    const bool wasWaiting = std::any_of(book_.Places().begin(), book_.Places().end(), [&](const TPlaceStatus& status) {
      return status.Place == place && status.State == TPlaceState::Waiting;
    });
    // A board pulled out in the middle of its pass: the pass's end (failed,
    // and why) stays what its place shows until the next board comes.
    const bool duringPass = watch_.LeftDuringItsPass(place);
    book_.Unplugged(place, duringPass);
    if (Status(place) != nullptr) Tell(station_event::TBoardTakenOut{place, duringPass});
    if (duringPass) {
      Line(place, "taken out in the middle of its pass");
    } else if (!wasWaiting && Running(place) == nullptr) {
      Line(place, "waiting");
    }
  }
}

bool TStation::TakesBoard(bool plugged, const std::string& place) {
  const std::vector<std::string>& serials = setting_.Options.Serials;
  if (serials.empty()) return true;
  // A board passed over goes unseen, as it came.
  if (!plugged) {
    serialAt_.erase(place);
    return passedOver_.erase(place) == 0;
  }
  const std::string serial = machine_.SerialAt ? machine_.SerialAt(place) : std::string();
  if (serial.empty() || std::find(serials.begin(), serials.end(), serial) == serials.end()) {
    passedOver_.insert(place);
    return false;
  }
  // A serial is one board's: a second board with it is not taken, and said.
  for (const auto& taken : serialAt_) {
    if (taken.second != serial || taken.first == place) continue;
    const std::string line = "velmarin-update: serial " + serial + " is on two boards: at " + taken.first + " and " +
                             place + "; the board at " + place + " is passed over";
    messages_.Say(line);
    Tell(station_event::TNotice{line});
    passedOver_.insert(place);
    return false;
  }
  passedOver_.erase(place);
  serialAt_[place] = serial;
  return true;
}

void TStation::BeginPasses() {
  for (const std::string& place : book_.TakeDue(machine_.NowMs(), stopping_)) {
    auto pass = std::make_unique<TPass>();
    pass->Outcome.Place = place;
    // The board's index as a list gives it when its pass begins, in the
    // report as in the pass log; boards that come and go change it later.
    pass->Outcome.Index = watch_.IndexOf(place);
    // The serial it was taken by names it until its run names it.
    if (const auto serial = serialAt_.find(place); serial != serialAt_.end()) {
      pass->Outcome.Pass.SerialNumber = serial->second;
    }
    std::string problem;
    NoteRunStarted(pass->Outcome);
    pass->Child =
        StartChildProcess(setting_.Program, PlaceRunArguments(setting_.Options, place, pass->Outcome.Index), problem);
    watch_.Hold(place);
    Tell(station_event::TPassStarted{place, machine_.NowMs()});
    Line(place, "updating");
    if (!pass->Child) {
      pass->Outcome.Fault = {TReasonCode::RunNotStarted, problem};
      pass->Tell(pass_news::TSaid{problem});
      pass->Tell(pass_news::TEnded{});
    } else {
      pass->Follower = std::jthread([&pass = *pass] { FollowPass(pass); });
    }
    passes_.push_back(std::move(pass));
  }
}

void TStation::TakeNews() {
  for (auto& pass : passes_) {
    if (pass->Ended) continue;
    const std::string& place = pass->Outcome.Place;
    for (const TPassNews& news : pass->TakeNews()) {
      std::visit(TEventCases{
                     [&](const pass_news::TSaid& said) {
                       pass->Outcome.Lines.push_back(said.Line);
                       Line(place, said.Line);
                     },
                     [&](const pass_news::TBoard& board) {
                       book_.NoteBoard(place, board.Ident);
                       Tell(station_event::TPassBegun{place, board.Ident, board.Serial});
                     },
                     [&](const pass_news::TStep& step) {
                       book_.NoteStep(place, step.Name);
                       Tell(station_event::TStepRunning{place, step.Name, -1});
                     },
                     [&](const pass_news::TPercent& percent) {
                       book_.NotePercent(place, percent.Percent);
                       if (const TPlaceStatus* status = Status(place)) {
                         Tell(station_event::TStepRunning{place, status->Step, status->Percent});
                       }
                     },
                     [&](const pass_news::TEnded&) { EndPass(*pass); },
                 },
                 news);
    }
  }
}

void TStation::EndPass(TPass& pass) {
  pass.Follower = {};
  pass.Ended = true;
  const std::string& place = pass.Outcome.Place;
  const TPlaceResult result = ResultOf(pass.Outcome, pass.StopPassedOn);
  const bool updated = result == TPlaceResult::Updated;
  if (pass.Outcome.Status < 0 && !pass.Outcome.Fault.Empty()) pass.Outcome.Lines.push_back(pass.Outcome.Fault.Sentence);
  // A pass its run did not log (its board held, its run crashed) is logged here.
  if (const std::string problem = LogPassItsRunDidNotLog(setting_.Options, pass.Outcome); !problem.empty()) {
    messages_.Say("velmarin-update: " + problem);
    Tell(station_event::TNotice{"velmarin-update: " + problem});
  }
  TFailureReason failure = FailureOf(pass.Outcome);
  std::string reason = failure.Sentence;
  // A run stopped before it began on its board left it as it was.
  if (result == TPlaceResult::NotStarted && reason.empty()) {
    reason = "not started: the station was stopped";
    failure.Code = TReasonCode::Stopped;
  }
  if (reason.empty()) reason = "the run ended with status " + std::to_string(pass.Outcome.Status);
  failure.Sentence = reason;
  const TFailureReason beside = OutputFaultOf(pass.Outcome);
  if (!beside.Empty()) besides_.push_back(beside);
  const TPlaceStatus* status = Status(place);
  const std::uint64_t began = status != nullptr ? status->PassBeganMs : 0;
  const std::uint64_t now = machine_.NowMs();
  book_.PassEnded(place, updated, reason, now);
  watch_.Release(place);
  station_event::TPassEnded ended;
  ended.Place = place;
  ended.Ident = pass.Outcome.Pass.Ident;
  ended.SerialNumber = pass.Outcome.Pass.SerialNumber;
  ended.Result = result == TPlaceResult::NotStarted ? TPassResult::NotStarted
                 : !updated                         ? TPassResult::Failed
                 : NothingWritten(pass.Outcome)     ? TPassResult::UpToDate
                                                    : TPassResult::Updated;
  if (!updated) ended.Reason = failure;
  ended.BesideSentence = beside.Sentence;
  ended.Lines = pass.Outcome.Lines;
  ended.BeganMs = began;
  ended.AtMs = now;
  ended.EndedUtc = UtcTimestamp();
  Tell(ended);
  Tell(station_event::TCounts{book_.PassesUpdated(), book_.PassesFailed()});
  Line(place, !updated ? "failed: " + reason : beside.Empty() ? std::string("updated") : "updated; " + beside.Sentence);
}

int TStation::Run(TParallelReport* report) {
  // While the view is shown, the lines said come above it.
  class TShown {
   public:
    TShown(TMessageLines& lines, TMessageView* view) : lines_(lines) { lines_.Show(view); }
    ~TShown() { lines_.Show(nullptr); }
    TShown(const TShown&) = delete;
    TShown& operator=(const TShown&) = delete;

   private:
    TMessageLines& lines_;
  };
  std::optional<TShown> shown;
  if (screen_) shown.emplace(messages_, screen_.get());
  if (!setting_.Terminal) {
    std::string at;
    for (const std::string& place : setting_.Options.Places) at += (at.empty() ? " at " : ", ") + place;
    for (const std::string& serial : setting_.Options.Serials) at += (at.empty() ? " with serial " : ", ") + serial;
    out_ << "station: waiting for boards" << at << "; Ctrl-C stops it\n" << std::flush;
  }
  for (const TPlaceStatus& status : book_.Places()) Tell(station_event::TPlaceServed{status.Place});
  for (;;) {
    PassOnStop();
    FollowWatch();
    BeginPasses();
    TakeNews();
    Tell(station_event::TClock{machine_.NowMs()});
    if (stopping_ && !book_.Busy()) break;
    machine_.Pause(100);
  }
  std::string summary = StationSummary(book_.PassesUpdated(), book_.PassesFailed());
  if (!besides_.empty()) summary += "; " + OutputFaultsLine(besides_);
  const int status = book_.PassesFailed() == 0 && besides_.empty() ? 0 : 1;
  Tell(station_event::TStationEnded{summary, status, machine_.NowMs()});
  shown.reset();
  out_ << summary << "\n" << std::flush;
  printed_.push_back(summary);
  if (report != nullptr) {
    report->Started = started_;
    report->Stopped = stopping_;
    report->Outcomes.clear();
    for (const auto& pass : passes_) report->Outcomes.push_back(pass->Outcome);
    report->Printed = printed_;
  }
  return status;
}

}  // namespace

std::unique_ptr<TStationWatch> WatchBoardChanges(TBoardChanges& changes) {
  return std::make_unique<TChangesWatch>(changes);
}

int RunStation(const TStationSetting& setting, TStationWatch& watch, const TStationMachine& machine, std::ostream& out,
               std::ostream& errors, TParallelReport* report) {
  return TStation(setting, watch, machine, out, errors).Run(report);
}

}  // namespace velmarin
