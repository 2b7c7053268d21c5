// A station with a stand-in for the board's own runs and a watch that plugs
// boards in and out as a story goes: once per plugging, a failed board tried
// again when replugged, no new pass after a stop, every pass in the report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <thread>

#include "run/board_changes.h"
#include "modes/parallel_run.h"
#include "outputs/run_ending.h"
#include "modes/station_run.h"
#include "outputs/station_places.h"
#include "support/occurrences.h"
#include "support/rigs/scripted_watch.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// The stand-in: names its board, shows some progress, hands its report to
// its parent on the child channel and ends; at place 1-2 its first run
// fails as a board lost mid-step does, at 1-9 it dies by a signal, at 1-7
// its board is updated and its pass log cannot be written, at 1-8 it finds
// a board whose file cannot be read and begins no pass. A stop
// passed on finishes its board and ends it with status 1, as the program
// does. Every run notes its place in runs.txt.
constexpr const char* kStandIn = R"sh(#!/bin/sh
trap 'stopped=1' TERM
for a in "$@"; do
  case "$a" in --place=*) place=${a#--place=} ;; --child-channel) channel=1 ;; esac
done
folder=$(dirname "$0")
echo "$place $*" >> "$folder/runs.txt"
say() { printf '{"format":1,"event":"said","line":"%s"}\n' "$1"; }
if [ "$place" = "1-8" ]; then
  why="the board at place 1-8 cannot be read: virtual board file boards/board7.vboard: is truncated: 2617 of 196608 data bytes"
  printf '{"format":1,"event":"said","line":"velmarin-update: %s"}\n' "$why"
  printf '{"format":1,"event":"run-ended","status":1,"report":{"format":1,"reason":"%s","reason_code":"board-file-damaged","boards":[{"index":0,"place":"1-8","result":"failed","reason":"%s","reason_code":"board-file-damaged"}]}}\n' "$why" "$why"
  exit 1
fi
serial="00$(echo $place | tr -d .-)"
ident="2013-Q4V-1034-1-$serial"
printf '{"format":1,"event":"pass-begun","board":{"place":"%s","ident":"%s","serial_number":"%s","family":"Velmarin PCM"}}\n' "$place" "$ident" "$serial"
say "*** Update RPD ***"
printf '{"format":1,"event":"step-begun","step":"RPD"}\n'
printf '{"format":1,"event":"progress","step_percent":50,"overall_percent":50}\n'
sleep 0.2
if [ "$place" = "1-9" ]; then kill -9 $$; fi
result=ok
reason=null
if [ "$place" = "1-7" ]; then
  say "Update successfully ended"
  say "velmarin-update: the log L could not be written: No space left on device"
  printf '{"format":1,"event":"run-ended","status":1,"report":{"format":1,"reason":"the log L could not be written: No space left on device","reason_code":"log-not-written","boards":[{"index":0,"place":"1-7","result":"ok"}]}}\n'
  exit 1
fi
if [ "$place" = "1-2" ] && [ ! -e "$folder/failed-once" ]; then
  touch "$folder/failed-once"
  result=failed
  reason='"the board was lost during the step","reason_code":"board-lost"'
  say "   the board was lost during the step"
  say "During the update process an error has occured!"
else
  say "Update successfully ended"
fi
status=0
runReason=null
[ "$result" = ok ] || status=1
if [ -n "$stopped" ]; then status=1; [ "$result" = ok ] && runReason='"the run was stopped","reason_code":"stopped"'; fi
if [ -n "$channel" ]; then
  printf '{"format":1,"event":"run-ended","status":%s,"report":{"format":1,"reason":%s,"boards":[{"index":0,"place":"%s","result":"%s","reason":%s}]}}\n' "$status" "$runReason" "$place" "$result" "$reason"
fi
exit $status
)sh";

// One turn of a story: once the station has said this many passes ended,
// these boards are plugged in (+) and out (-); "stop" asks it to stop.
struct TTurn {
  int AfterEnded;
  std::vector<std::string> Changes;
};

class TStoryWatch final : public TStationWatch {
 public:
  TStoryWatch(std::vector<TTurn> turns, const std::ostringstream& out) : turns_(std::move(turns)), out_(out) {}

  std::vector<std::pair<bool, std::string>> Take() override {
    std::vector<std::pair<bool, std::string>> changes;
    leftDuringPass_.clear();
    while (next_ < turns_.size() && Ended() >= turns_[next_].AfterEnded) {
      for (const std::string& change : turns_[next_].Changes) {
        if (change == "stop") {
          stop_ = true;
        } else {
          changes.emplace_back(change[0] == '+', change.substr(1));
          // "~": taken out in the middle of its pass, told once it ended.
          if (change[0] == '~') leftDuringPass_.insert(change.substr(1));
        }
      }
      ++next_;
    }
    return changes;
  }
  bool Stop() const { return stop_; }
  bool LeftDuringItsPass(const std::string& place) const override { return leftDuringPass_.count(place) != 0; }

 private:
  // Passes the station has said ended, by its own lines.
  int Ended() const {
    const std::string text = out_.str();
    int count = 0;
    for (const char* said : {"] updated", "] failed"}) {
      for (std::size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++count;
    }
    return count;
  }

  std::vector<TTurn> turns_;
  std::size_t next_ = 0;
  bool stop_ = false;
  std::set<std::string> leftDuringPass_;
  const std::ostringstream& out_;
};

struct TStationRig {
  test::TTemporaryFolder Folder{"velmarin-station"};
  fs::path Program;
  TStationRig() {
    fs::create_directories(Folder.Path);
    Program = Folder.Path / "stand-in";
    std::ofstream(Program) << kStandIn;
    chmod(Program.c_str(), 0755);
  }
  std::vector<std::string> Runs() const {
    std::ifstream in(Folder.Path / "runs.txt");
    std::vector<std::string> places;
    for (std::string line; std::getline(in, line);) places.push_back(line.substr(0, line.find(' ')));
    return places;
  }
  int Run(const std::vector<std::string>& arguments, std::vector<TTurn> turns, std::ostringstream& out,
          std::ostringstream& errors, bool terminal = false,
          std::function<std::string(const std::string& place)> serialAt = {},
          std::vector<TStationObserver*> observers = {}) {
    const TProgramOptions options = ParseProgramOptions(arguments, TProgramKind::Console);
    EXPECT_EQ(options.Error, "");
    TStoryWatch watch(std::move(turns), out);
    TStationMachine machine;
    machine.StopRequested = [&watch] { return watch.Stop(); };
    machine.NowMs = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
    machine.Pause = [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    machine.SerialAt = std::move(serialAt);
    TParallelReport report;
    TStationSetting setting{options, Program.string(), terminal};
    setting.Observers = std::move(observers);
    const int status = RunStation(setting, watch, machine, out, errors, &report);
    // As the program ends a station: its report on its way out.
    return EndRun(nullptr, status, options,
                  [&](int final, const TRunEnding& ending) { return report.Value(final, ending); }, errors);
  }
};

using test::Occurrences;

TEST(Station, EachPluggingGetsOnePassAndAFailedBoardIsTriedAgainWhenReplugged) {
  TStationRig rig;
  std::ostringstream out, errors;
  const int status = rig.Run({"--station", "--steps=flashdata,rpd"},
                             {
                                 // Two boards plugged in when the station starts.
                                 {0, {"+1-1", "+1-2"}},
                                 // 1-1 swapped for a new board; 1-2 (failed) left in; a third comes.
                                 {2, {"-1-1", "+1-1", "+1-3"}},
                                 // The failed board replugged.
                                 {4, {"-1-2", "+1-2"}},
                                 {5, {"stop"}},
                             },
                             out, errors);
  const std::string text = out.str();
  EXPECT_EQ(status, 1) << text;
  std::vector<std::string> runs = rig.Runs();
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"1-1", "1-1", "1-2", "1-2", "1-3"})) << text;
  EXPECT_EQ(Occurrences(text, "[1-2] failed: the board was lost during the step\n"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "[1-2] updated\n"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "[1-1] updated\n"), 2u) << text;
  EXPECT_NE(text.find("[1-1] *** Update RPD ***\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"event\""), std::string::npos) << "the lines shown carry no channel events:\n" << text;
  EXPECT_TRUE(text.ends_with("5 boards: 4 updated, 1 failed\n")) << text;
}

// A board updated whose pass log could not be written is an updated board,
// and the log's fault is said on its own: the summary, the report and the
// status agree, and nobody redoes a board that is fine.
// The places' states a view keeps, noted each time a board is taken out.
class TTakenOutNotes final : public TStationObserver {
 public:
  void Observe(const TStationEvent& event) override {
    places_.Apply(event);
    const auto* out = std::get_if<station_event::TBoardTakenOut>(&event);
    if (out == nullptr) return;
    const TPlaceStatus* status = places_.Find(out->Place);
    const char* state = status == nullptr                           ? "none"
                        : status->State == TPlaceState::Failed   ? "failed"
                        : status->State == TPlaceState::Updated  ? "updated"
                        : status->State == TPlaceState::Updating ? "updating"
                                                                 : "waiting";
    const bool failed = status != nullptr && status->State == TPlaceState::Failed;
    Notes += out->Place + " " + state + (failed ? ": " + status->Reason : "") + "\n";
  }
  std::string Notes;

 private:
  TStationPlaces places_;
};

// A board pulled out in the middle of its pass (its run failing for it) is
// told once that pass has ended: the pass's end is the last its place says,
// in the lines and in a view, until the next board comes; a board pulled
// out after its pass leaves the place waiting.
TEST(Station, ABoardPulledOutInItsPassLeavesThatPassesEndOnShow) {
  struct {
    const char* takenOut;
    bool waitingSaid;
    const char* viewShows;
  } const cases[] = {
      {"~1-2", false, "1-2 failed: the board was lost during the step\n"},
      {"-1-2", true, "1-2 waiting\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.takenOut);
    TStationRig rig;
    std::ostringstream out, errors;
    TTakenOutNotes view;
    const int status = rig.Run({"--station"}, {{0, {"+1-2"}}, {1, {c.takenOut}}, {1, {"stop"}}}, out, errors, false,
                               {}, {&view});
    const std::string text = out.str();
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(Occurrences(text, "[1-2] failed: the board was lost during the step\n"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "[1-2] waiting\n"), c.waitingSaid ? 1u : 0u) << text;
    EXPECT_EQ(Occurrences(text, "[1-2] taken out in the middle of its pass\n"), c.waitingSaid ? 0u : 1u) << text;
    EXPECT_EQ(view.Notes, c.viewShows) << text;
    EXPECT_TRUE(text.ends_with("1 board: 0 updated, 1 failed\n")) << text;
  }
}

TEST(Station, ALogThatCannotBeWrittenLeavesTheBoardUpdatedAndFailsTheStation) {
  TStationRig rig;
  std::ostringstream out, errors;
  const fs::path report = rig.Folder.Path / "station.json";
  const int status =
      rig.Run({"--station", "--report=" + report.string()}, {{0, {"+1-1", "+1-7"}}, {2, {"stop"}}}, out, errors);
  const std::string text = out.str();
  EXPECT_EQ(status, 1) << text;
  EXPECT_EQ(Occurrences(text, "[1-7] updated; the log L could not be written: No space left on device\n"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "[1-1] updated\n"), 1u) << text;
  EXPECT_TRUE(text.ends_with("2 boards: 2 updated, 0 failed; the pass log was not written for 1\n")) << text;
  std::ifstream in(report);
  const nlohmann::json written = nlohmann::json::parse(in);
  EXPECT_EQ(written["result"], "failed");
  EXPECT_EQ(written["reason_code"], "log-not-written") << written.dump(1);
  for (const auto& board : written["boards"]) EXPECT_EQ(board["result"], "ok") << written.dump(1);
}

TEST(Station, AStopLetsRunningPassesEndAndBeginsNoNewOne) {
  TStationRig rig;
  std::ostringstream out, errors;
  const int status = rig.Run({"--station", "--place=1-1", "--place=1-3"},
                             {
                                 {0, {"+1-1", "+1-3", "+1-4", "stop"}},
                                 // Plugged in after the stop: left alone.
                                 {0, {"-1-3", "+1-3"}},
                             },
                             out, errors);
  const std::string text = out.str();
  EXPECT_EQ(status, 0) << text;
  // The passes begun before the stop ended; 1-4 is not a watched place.
  std::vector<std::string> runs = rig.Runs();
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"1-1", "1-3"})) << text;
  EXPECT_NE(text.find("station: stopping: no new update begins, the running ones end\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("[1-3] updated\n2 boards: 2 updated, 0 failed\n") ||
              text.ends_with("[1-1] updated\n2 boards: 2 updated, 0 failed\n"))
      << text;
}

TEST(Station, AStationStoppedBeforeAnyBoardEndsWellAndSaysSo) {
  TStationRig rig;
  std::ostringstream out, errors;
  const fs::path report = rig.Folder.Path / "station.json";
  EXPECT_EQ(rig.Run({"--station", "--report=" + report.string()}, {{0, {"stop"}}}, out, errors), 0);
  EXPECT_TRUE(out.str().ends_with("0 boards: 0 updated, 0 failed\n")) << out.str();
  std::ifstream in(report);
  const nlohmann::json written = nlohmann::json::parse(in);
  EXPECT_EQ(written["result"], "ok");
  EXPECT_TRUE(written["boards"].empty());
}

TEST(Station, TheReportHoldsEveryPassAndTheLogGetsACrashedOne) {
  TStationRig rig;
  std::ostringstream out, errors;
  const fs::path report = rig.Folder.Path / "station.json";
  const fs::path log = rig.Folder.Path / "station.log";
  const int status =
      rig.Run({"--station", "--report=" + report.string(), "--log=" + log.string()},
              {{0, {"+1-1", "+1-9"}}, {2, {"-1-1", "+1-1"}}, {3, {"stop"}}}, out, errors);
  EXPECT_EQ(status, 1) << out.str();
  std::ifstream in(report);
  const nlohmann::json written = nlohmann::json::parse(in);
  EXPECT_EQ(written["result"], "failed");
  std::vector<std::string> places;
  for (const auto& board : written["boards"]) places.push_back(board["place"]);
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<std::string>{"1-1", "1-1", "1-9"}));
  // Every run handed its report to the station on its channel: none shows.
  EXPECT_EQ(out.str().find("\"report\""), std::string::npos) << out.str();
  for (const auto& board : written["boards"]) {
    if (board["place"] == "1-1") {
      EXPECT_EQ(board["result"], "ok") << written.dump(1);
    }
  }
  EXPECT_EQ(written["log"].back(), "3 boards: 2 updated, 1 failed");
  // Each run was given the log; the one that died left no line of its
  // own, so the station wrote one for it.
  std::ifstream runs(rig.Folder.Path / "runs.txt");
  for (std::string line; std::getline(runs, line);) {
    EXPECT_NE(line.find("--log=" + log.string()), std::string::npos) << line;
  }
  std::ifstream logged(log);
  std::string line;
  ASSERT_TRUE(std::getline(logged, line));
  const nlohmann::json entry = nlohmann::json::parse(line);
  EXPECT_EQ(entry["place"], "1-9");
  EXPECT_EQ(entry["result"], "failed");
  EXPECT_EQ(entry["reason_code"], "run-crashed");
  // The board as its run named it before it died: a service desk finds the pass by its serial.
  EXPECT_EQ(entry["ident"], "2013-Q4V-1034-1-0019");
  EXPECT_EQ(entry["serial_number"], "0019");
  EXPECT_EQ(entry["family"], "Velmarin PCM");
  EXPECT_EQ(entry["steps"].size(), 0u);  // it died in its first step
  EXPECT_FALSE(std::getline(logged, line));
  EXPECT_NE(out.str().find("[1-9] failed: the run at 1-9 ended without its result: it crashed or was killed"),
            std::string::npos)
      << out.str();
}

// A pass whose run failed before a pass of its own began (its board's file
// cannot be read) is in the log all the same, with its run's reason; a
// pass its run logged gets no second line.
TEST(Station, APassWhoseRunBeganNoPassOfItsOwnIsLoggedWithItsReason) {
  TStationRig rig;
  std::ostringstream out, errors;
  const fs::path log = rig.Folder.Path / "station.log";
  const int status = rig.Run({"--station", "--log=" + log.string()}, {{0, {"+1-8", "+1-1"}}, {2, {"stop"}}}, out, errors);
  EXPECT_EQ(status, 1) << out.str();
  EXPECT_NE(out.str().find("[1-8] failed: the board at place 1-8 cannot be read: "), std::string::npos) << out.str();
  EXPECT_EQ(errors.str(), "");
  std::ifstream logged(log);
  std::vector<nlohmann::json> entries;
  for (std::string line; std::getline(logged, line);) entries.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(entries.size(), 1u) << "the stand-in at 1-1 logs nothing of its own, and its pass ended well";
  EXPECT_EQ(entries[0]["place"], "1-8");
  EXPECT_EQ(entries[0]["result"], "failed");
  EXPECT_EQ(entries[0]["reason_code"], "board-file-damaged");
  EXPECT_EQ(entries[0]["reason"],
            "the board at place 1-8 cannot be read: virtual board file boards/board7.vboard: is truncated: 2617 of "
            "196608 data bytes");
}

TEST(Station, ATerminalSeesALinePerPlaceRedrawnInPlace) {
  TStationRig rig;
  std::ostringstream out, errors;
  EXPECT_EQ(rig.Run({"--station", "--place=1-1", "--place=1-2"}, {{0, {"+1-1", "stop"}}}, out, errors, true),
            0);
  const std::string text = out.str();
  // The runs were asked for the view's lines; none of them is shown.
  EXPECT_EQ(rig.Runs(), std::vector<std::string>{"1-1"});
  EXPECT_EQ(text.find("\"event\""), std::string::npos) << text;
  EXPECT_EQ(text.find("[1-1]"), std::string::npos) << text;
  // The last view: 1-1 updated with its board, 1-2 still waiting.
  const std::size_t last = text.rfind("\r\x1b[2K1-1 ");
  ASSERT_NE(last, std::string::npos) << text;
  const std::string view = text.substr(last);
  EXPECT_NE(view.find("2013-Q4V-1034-1-0011 #0011"), std::string::npos) << view;
  EXPECT_NE(view.find("updated\n\r\x1b[2K1-2     waiting\n"), std::string::npos) << view;
  EXPECT_TRUE(text.ends_with("1 board: 1 updated, 0 failed\n")) << text;
}

// With serial numbers, a board that arrives gets a pass only when its
// serial, read as it arrives, is one of them; one whose serial cannot be
// read gets none. A board passed over is not shown, coming or going, and
// the next board plugged in at its place is read afresh.
TEST(Station, WithSerialsOnlyTheBoardsWithThemGetAPass) {
  TStationRig rig;
  std::ostringstream out, errors;
  // The serial each plugging at a place shows, in turn ("": unreadable).
  std::map<std::string, std::deque<std::string>> pluggings{
      {"1-1", {"0011"}}, {"1-4", {"0388", "0014"}}, {"1-3", {""}}};
  std::vector<std::string> read;
  const auto serialAt = [&](const std::string& place) {
    read.push_back(place);
    std::deque<std::string>& serials = pluggings[place];
    const std::string serial = serials.empty() ? std::string() : serials.front();
    if (!serials.empty()) serials.pop_front();
    return serial;
  };
  const int status = rig.Run({"--station", "--serial=0011", "--serial=0014"},
                             {
                                 {0, {"+1-1", "+1-4", "+1-3"}},
                                 // The board at 1-4 swapped for one with a serial asked for; 1-3 taken out.
                                 {1, {"-1-4", "+1-4", "-1-3"}},
                                 {2, {"stop"}},
                             },
                             out, errors, false, serialAt);
  const std::string text = out.str();
  EXPECT_EQ(status, 0) << text;
  std::vector<std::string> runs = rig.Runs();
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"1-1", "1-4"})) << text;
  EXPECT_EQ(read, (std::vector<std::string>{"1-1", "1-4", "1-3", "1-4"}));
  EXPECT_TRUE(text.starts_with("station: waiting for boards with serial 0011, 0014; Ctrl-C stops it\n")) << text;
  EXPECT_EQ(Occurrences(text, "[1-4] updating\n"), 1u) << text;
  EXPECT_EQ(text.find("[1-4] waiting"), std::string::npos) << text;
  EXPECT_EQ(text.find("[1-3]"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("2 boards: 2 updated, 0 failed\n")) << text;
}

std::string BoardAt(const std::string& place) {
  return "\\\\?\\usb#vid_6e2d&pid_1802#" + place + "#{36fc9e60-c465-11cf-8056-444553540000}";
}

std::string Taken(TStationWatch& watch) {
  std::string text;
  for (const auto& [plugged, place] : watch.Take()) text += (plugged ? "+" : "-") + place + " ";
  return text;
}

// The station's watch on the boards that come and go: the boards present at
// the start arrive with the first look, and a place held by its pass keeps
// its board's going and coming back (re-enumerating) to itself.
TEST(StationWatch, TheBoardsThereAtTheStartArriveFirstAndAHeldPlaceKeepsItsBoard) {
  TBoardChanges changes(std::make_unique<test::TScriptedWatch>(std::deque<std::vector<std::string>>{
      {BoardAt("1-1"), BoardAt("1-2")},  // at the start
      {BoardAt("1-1"), BoardAt("1-2")},  // the first look
      {BoardAt("1-2")},                  // 1-1 gone while its pass holds it
      {BoardAt("1-1"), BoardAt("1-2")},  // and back
      {BoardAt("1-1")},                  // 1-2 pulled out
      {BoardAt("1-1"), BoardAt("1-2"), BoardAt("1-3")},
  }));
  const std::unique_ptr<TStationWatch> watch = WatchBoardChanges(changes);
  EXPECT_EQ(Taken(*watch), "+1-1 +1-2 ");
  watch->Hold("1-1");
  EXPECT_EQ(Taken(*watch), "");
  EXPECT_EQ(Taken(*watch), "");
  watch->Release("1-1");
  EXPECT_EQ(Taken(*watch), "-1-2 ");
  EXPECT_EQ(Taken(*watch), "+1-2 +1-3 ");
}

}  // namespace
}  // namespace velmarin
