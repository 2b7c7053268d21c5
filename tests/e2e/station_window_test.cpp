// The station's window (velmarin-update --station) on a story of boards
// plugged in and pulled out, on a board folder and on the emulated USB bus:
// its tiles, as its control listing gives them after each change, follow
// the station's own lines; its log and report agree with the console
// station's on the same story; Ctrl-C in the middle of a pass ends it as it
// ends the console station; killed, it leaves the boards' runs to end and
// log their passes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/report_json.h"
#include "support/temporary_folder.h"

#ifdef VELMARIN_EMULATOR
#include "support/programs/emulated_bus.h"
#endif

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Quoted;

std::string BoardFile(int index) { return "board" + std::to_string(index) + ".vboard"; }
int IndexOf(const std::string& place) { return place.back() - '1'; }

// A tile as the control listing gives it: its state word and the line
// under it.
struct TTileText {
  std::string State;
  std::string Detail;
};

std::string Caption(const std::string& listing, const std::string& control) {
  const std::size_t at = listing.find("\n" + control + " ");
  if (at == std::string::npos) return "(no " + control + ")";
  const std::size_t open = listing.find('"', at);
  const std::size_t close = listing.find('"', open + 1);
  return listing.substr(open + 1, close - open - 1);
}

TTileText TileOf(const std::string& listing, const std::string& place) {
  return {Caption(listing, "QLabel State " + place), Caption(listing, "QLabel Detail " + place)};
}

// Waits until the window's listing shows the tile in that state (as it is
// written after the line the station printed); the last listing.
std::string AwaitTile(const fs::path& controls, const std::string& place, const std::string& state) {
  std::string listing;
  for (int look = 0; look < 600; ++look) {
    listing = test::FileBytes(controls);
    if (TileOf(listing, place).State == state) return listing;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return listing;
}

// The state word a console line ends a place's pass with.
std::string WordOf(const std::string& line) { return line.substr(0, line.find(':')); }

// Each place's last state line of the station, in the order printed
// ("updating", "updated", "waiting", "failed: ...").
std::map<std::string, std::string> LastStates(const std::string& output) {
  std::map<std::string, std::string> last;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 6 || line[0] != '[') continue;
    const std::size_t close = line.find("] ");
    const std::string place = line.substr(1, close - 1);
    const std::string text = line.substr(close + 2);
    if (text == "updating" || text == "updated" || text == "waiting" || text.starts_with("failed: ")) {
      last[place] = text;
    }
  }
  return last;
}

// The passes' ends the station printed, oldest first: "1-2 updated".
std::vector<std::string> PassEnds(const std::string& output) {
  std::vector<std::string> ends;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 6 || line[0] != '[') continue;
    const std::size_t close = line.find("] ");
    const std::string text = line.substr(close + 2);
    if (text == "updated" || text.starts_with("failed: ")) ends.push_back(line.substr(1, close - 1) + " " + WordOf(text));
  }
  return ends;
}

// A station's story and what it left.
struct TStoryEnd {
  std::string Output;
  int Status = -1;
  json Report;
  std::vector<json> Log;
};

// How the story plugs boards: in (true) or out, and what a step waits for.
struct TBench {
  std::function<void(test::TRunningProgram& station, const std::string& place, bool in)> Plug;
  std::string Command;  // the station's command line, its report and log given
  std::optional<fs::path> Controls;  // the window's control listing, read after each change
};

bool WaitForCount(test::TRunningProgram& program, const std::string& text, std::size_t times) {
  while (test::Occurrences(program.Output(), text) < times) {
    const std::size_t last = program.Output().rfind(text);
    if (!program.WaitFor(text, last == std::string::npos ? 0 : last + 1, 300)) return false;
  }
  return true;
}

// The story: 1-1 in at the start and left in once updated; 1-2 plugged in,
// then 1-3 and 1-4 at once; 1-2 pulled out once updated and plugged in
// again; 1-3 pulled out, plugged in again, pulled out in the middle of its
// pass, plugged in again and stopped from the terminal in the middle of its
// pass. After each step the tiles say what the lines say.
TStoryEnd PlayStory(const TBench& bench, const fs::path& report, const fs::path& log) {
  test::TRunningProgram station(bench.Command);
  const auto tile = [&](const std::string& place, const std::string& state, const std::string& detail = "-") {
    if (!bench.Controls) return;
    const std::string listing = AwaitTile(*bench.Controls, place, state);
    const TTileText shown = TileOf(listing, place);
    EXPECT_EQ(shown.State, state) << place << "\n" << listing << station.Output();
    if (detail != "-") {
      EXPECT_EQ(shown.Detail, detail) << place << "\n" << listing;
    }
  };
  // A whole line, or (ending in a blank) its beginning.
  const auto expect = [&](const std::string& line, std::size_t times = 1) {
    const bool seen = WaitForCount(station, line.ends_with(' ') ? line : line + "\n", times);
    EXPECT_TRUE(seen) << line << "\n" << station.Output();
    return seen;
  };
  TStoryEnd end;
  if (expect("[1-1] updated")) {
    tile("1-1", "updated");
    bench.Plug(station, "1-2", true);
  }
  if (expect("[1-2] updated")) {
    tile("1-2", "updated");
    bench.Plug(station, "1-3", true);
    bench.Plug(station, "1-4", true);
  }
  if (expect("[1-3] updated") && expect("[1-4] updated")) {
    tile("1-3", "updated");
    tile("1-4", "updated");
    // Left in, 1-1 still shows its result.
    tile("1-1", "updated");
    bench.Plug(station, "1-2", false);
  }
  if (expect("[1-2] waiting")) {
    tile("1-2", "waiting");
    bench.Plug(station, "1-2", true);
  }
  if (expect("[1-2] updated", 2)) {
    tile("1-2", "updated");
    bench.Plug(station, "1-3", false);
  }
  if (expect("[1-3] waiting")) {
    tile("1-3", "waiting");
    bench.Plug(station, "1-3", true);
  }
  // Pulled out in the middle of its pass: the pass fails, and its tile says
  // so with the reason the station's line gives, until the next board.
  if (WaitForCount(station, "[1-3]    loading flash program...", 2)) {
    tile("1-3", "updating");
    bench.Plug(station, "1-3", false);
  }
  if (expect("[1-3] failed: ", 1) && expect("[1-3] taken out in the middle of its pass")) {
    const std::string output = station.Output();
    const std::size_t at = output.find("[1-3] failed: ") + 14;
    tile("1-3", "failed", output.substr(at, output.find('\n', at) - at));
    bench.Plug(station, "1-3", true);
  }
  // Plugged in again, and stopped from the terminal in the middle of its pass.
  if (WaitForCount(station, "[1-3]    loading flash program...", 3)) {
    tile("1-3", "updating");
    station.SignalGroup(SIGINT);
  }
  end.Status = station.Wait();
  end.Output = station.Output();
  end.Report = test::ReadJson(report);
  end.Log = test::PassLogEntries(log);
  return end;
}

// What a report or a log holds of the passes: "PLACE result", sorted.
template <typename TList>
std::vector<std::string> Passes(const TList& list) {
  std::vector<std::string> passes;
  for (const json& entry : list) passes.push_back(entry.value("place", "?") + " " + entry.value("result", "?"));
  std::sort(passes.begin(), passes.end());
  return passes;
}

// The window's story and the console station's on the same boards agree:
// the same lines of state, summary and status, the same passes in the
// report and the log; the window's tiles and its passes say what its lines
// say.
void ExpectTheSameStory(const TStoryEnd& console, const TStoryEnd& window, const fs::path& controls) {
  EXPECT_EQ(window.Status, console.Status) << window.Output;
  EXPECT_EQ(window.Status, 1) << window.Output;
  EXPECT_NE(window.Output.find("7 boards: 6 updated, 1 failed\n"), std::string::npos) << window.Output;
  EXPECT_NE(console.Output.find("7 boards: 6 updated, 1 failed\n"), std::string::npos) << console.Output;
  // The board pulled out in its pass: that pass's end is the last its place
  // said until the next board came (no "waiting" in between).
  const std::string failedLine = window.Output.substr(window.Output.find("[1-3] failed: "));
  EXPECT_EQ(failedLine.find("[1-3] waiting\n"), std::string::npos) << window.Output;
  EXPECT_EQ(LastStates(window.Output), LastStates(console.Output)) << window.Output << console.Output;
  EXPECT_EQ(window.Report.value("result", "?"), console.Report.value("result", "?"));
  EXPECT_EQ(Passes(window.Report["boards"]), Passes(console.Report["boards"])) << window.Report.dump(1);
  EXPECT_EQ(Passes(window.Log), Passes(console.Log));
  EXPECT_EQ(window.Log.size(), 7u);
  EXPECT_EQ(window.Report["log"].back(), "7 boards: 6 updated, 1 failed");
  // The failed pass's reason in each log is the one its station's line gave.
  // Which of a pulled board's reasons that is depends on the moment the
  // board left: while its loader was being loaded, or after.
  const auto reasonOf = [](const std::vector<json>& log) {
    for (const json& entry : log) {
      if (entry.value("result", "") != "ok") return entry.value("place", "?") + ": " + entry.value("reason", "?");
    }
    return std::string("(none failed)");
  };
  const auto lineReason = [](const std::string& output) {
    const std::size_t at = output.find("[1-3] failed: ");
    if (at == std::string::npos) return std::string("(no line)");
    return "1-3: " + output.substr(at + 14, output.find('\n', at) - at - 14);
  };
  const std::set<std::string> pulled = {
      "1-3: loading the flash program failed",
      "1-3: the board could not be opened for the step, not even after reconnecting it",
      "1-3: the board was lost during the step",
  };
  for (const TStoryEnd* end : {&console, &window}) {
    EXPECT_EQ(reasonOf(end->Log), lineReason(end->Output)) << end->Output;
    EXPECT_EQ(pulled.count(reasonOf(end->Log)), 1u) << reasonOf(end->Log);
  }
  // The window's last picture: every tile as the station's last line for
  // its place, and its passes newest first as the lines ended them.
  const std::string listing = test::FileBytes(controls);
  for (const auto& [place, line] : LastStates(window.Output)) {
    EXPECT_EQ(TileOf(listing, place).State, WordOf(line)) << place << "\n" << listing;
  }
  std::vector<std::string> ends = PassEnds(window.Output);
  std::reverse(ends.begin(), ends.end());
  std::vector<std::string> listed;
  std::vector<std::string> seen;  // the places of the rows so far, newest first
  long upToDate = 0;
  std::istringstream rows(Caption(listing, "QTreeWidget History"));
  for (std::string row; std::getline(rows, row, '|');) {
    std::vector<std::string> columns;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, ';');) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      columns.push_back(cell);
    }
    ASSERT_GE(columns.size(), 4u) << row;
    // A pass that wrote nothing is "up to date" where the line says updated.
    if (columns[3] == "up to date") {
      ++upToDate;
      // The place's tile, when this is its last pass, says it too.
      if (std::find(seen.begin(), seen.end(), columns[1]) == seen.end() &&
          TileOf(listing, columns[1]).State == "updated") {
        EXPECT_EQ(TileOf(listing, columns[1]).Detail, "up to date") << listing;
      }
    }
    seen.push_back(columns[1]);
    listed.push_back(columns[1] + " " + (columns[3] == "up to date" ? std::string("updated") : columns[3]));
  }
  EXPECT_EQ(listed, ends) << listing;
  // As the pass log tells what the passes that updated their boards wrote.
  EXPECT_EQ(upToDate, std::count_if(window.Log.begin(), window.Log.end(), [](const json& entry) {
              return entry.value("result", "") == "ok" && entry.value("changed", true) == false;
            }))
      << listing;
  EXPECT_NE(Caption(listing, "QLabel Counts"), "(no QLabel Counts)");
  EXPECT_EQ(Caption(listing, "QLabel Counts"), "Updated: 6    Failed: 1");
}

// A board folder with the rack's boards as the set makes them, all but
// 1-1 taken out.
void MakeRackFolder(const fs::path& boards, const fs::path& away) {
  fs::create_directories(away);
  ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" +
                                 Quoted(boards) + " --virtual-time --place=1-9")
                .Status,
            1);
  for (int n = 1; n < 4; ++n) fs::rename(boards / BoardFile(n), away / BoardFile(n));
}

std::string StationOptions(const fs::path& report, const fs::path& log) {
  return " --station --steps flashdata --report " + Quoted(report) + " --log " + Quoted(log);
}

std::string WindowOptions(const fs::path& picture, const fs::path& controls) {
  return " --screenshot " + Quoted(picture) + " --controls " + Quoted(controls);
}

TEST(StationWindowOnBoardFolder, TheTilesFollowTheStationsLinesAndItsLogAndReportAgreeWithTheConsoles) {
  test::TTemporaryFolder folder("velmarin-station-window");
  std::map<bool, TStoryEnd> ends;
  for (const bool window : {false, true}) {
    const fs::path work = folder.Path / (window ? "window" : "console");
    const fs::path boards = work / "boards";
    const fs::path away = work / "away";
    const fs::path report = work / "station.json";
    const fs::path log = work / "passes.log";
    MakeRackFolder(boards, away);
    TBench bench;
    bench.Plug = [&](test::TRunningProgram&, const std::string& place, bool in) {
      const std::string file = BoardFile(IndexOf(place));
      fs::rename(in ? away / file : boards / file, in ? boards / file : away / file);
    };
    const std::string program = window ? VELMARIN_PROGRAM : VELMARIN_CONSOLE_PROGRAM;
    bench.Command = "env QT_QPA_PLATFORM=offscreen '" + program + "' --simulate-dir=" + Quoted(boards) +
                    StationOptions(report, log) +
                    (window ? WindowOptions(work / "station.png", work / "controls.txt") : std::string());
    if (window) bench.Controls = work / "controls.txt";
    ends[window] = PlayStory(bench, report, log);
    if (window) ExpectTheSameStory(ends[false], ends[true], work / "controls.txt");
  }
}

// Killed outright (SIGKILL) while a pass runs, the window leaves the board's
// run to go on to its end and log its pass; no report is left, nor anything
// else of the window's.
TEST(StationWindowOnBoardFolder, AKilledWindowLeavesTheRunningPassToEndAndBeLogged) {
  test::TTemporaryFolder folder("velmarin-station-window-killed");
  const fs::path boards = folder.Path / "boards";
  const fs::path away = folder.Path / "away";
  const fs::path report = folder.Path / "station.json";
  const fs::path log = folder.Path / "passes.log";
  MakeRackFolder(boards, away);
  test::TRunningProgram station(std::string("env QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM +
                                "' --simulate-dir=" + Quoted(boards) + " --place=1-1" + StationOptions(report, log));
  ASSERT_TRUE(station.WaitFor("[1-1]    loading flash program...")) << station.Output();
  station.SignalGroup(SIGKILL);
  EXPECT_EQ(station.Wait(), -1);
  for (int wait = 0; wait < 600 && test::PassLogEntries(log).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::vector<json> entries = test::PassLogEntries(log);
  ASSERT_EQ(entries.size(), 1u) << station.Output();
  EXPECT_EQ(entries[0]["place"], "1-1");
  EXPECT_EQ(entries[0]["result"], "ok");
  EXPECT_FALSE(fs::exists(report)) << "a killed station writes no report";
}

// Ctrl-C, a closed terminal and SIGTERM each stop the window's station as
// the console's, the signal going to the whole group (the boards' runs get
// it too): with nothing to do it ends at once, well, with its report; in the
// middle of a pass, that pass ends, updated, and is logged and reported;
// the window closes.
TEST(StationWindowOnBoardFolder, EachStopSignalEndsTheStationWithItsReportIdleOrMidPass) {
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    for (const bool midPass : {false, true}) {
      SCOPED_TRACE(std::to_string(signal) + (midPass ? " in the middle of a pass" : " idle"));
      test::TTemporaryFolder folder("velmarin-station-window-signal");
      const fs::path boards = folder.Path / "boards";
      const fs::path away = folder.Path / "away";
      const fs::path report = folder.Path / "station.json";
      const fs::path log = folder.Path / "passes.log";
      MakeRackFolder(boards, away);
      const std::string place = midPass ? "1-1" : "1-7";
      test::TRunningProgram station(std::string("env QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM +
                                    "' --simulate-dir=" + Quoted(boards) + " --place=" + place +
                                    StationOptions(report, log));
      ASSERT_TRUE(station.WaitFor(midPass ? "[1-1]    loading flash program..." : "station: waiting for boards at 1-7;"))
          << station.Output();
      station.SignalGroup(signal);
      EXPECT_EQ(station.Wait(), 0) << station.Output();
      const json written = test::ReadJson(report);
      EXPECT_EQ(written["result"], "ok") << written.dump(1);
      const std::vector<json> entries = test::PassLogEntries(log);
      if (!midPass) {
        EXPECT_NE(station.Output().find("0 boards: 0 updated, 0 failed\n"), std::string::npos) << station.Output();
        EXPECT_TRUE(written["boards"].empty());
        EXPECT_TRUE(entries.empty());
        continue;
      }
      EXPECT_NE(station.Output().find("[1-1] updated\n1 board: 1 updated, 0 failed\n"), std::string::npos)
          << station.Output();
      ASSERT_EQ(written["boards"].size(), 1u) << written.dump(1);
      EXPECT_EQ(written["boards"][0]["place"], "1-1");
      EXPECT_EQ(written["boards"][0]["result"], "ok");
      ASSERT_EQ(entries.size(), 1u) << station.Output();
      EXPECT_EQ(entries[0]["place"], "1-1");
      EXPECT_EQ(entries[0]["result"], "ok");
    }
  }
}

// A picture or control listing that can no longer be written once the
// station runs (its folder gone, a file in its place) fails the station: the
// status is 1, and the report says failed, and why, as the status does.
TEST(StationWindowOnBoardFolder, APictureThatCannotBeWrittenFailsTheReportAsTheStatus) {
  for (const bool controls : {false, true}) {
    SCOPED_TRACE(controls ? "the control listing" : "the picture");
    test::TTemporaryFolder folder("velmarin-station-window-picture");
    const fs::path boards = folder.Path / "boards";
    const fs::path away = folder.Path / "away";
    const fs::path report = folder.Path / "station.json";
    const fs::path log = folder.Path / "passes.log";
    const fs::path pictures = folder.Path / "pictures";
    fs::create_directories(pictures);
    MakeRackFolder(boards, away);
    const fs::path picture = (controls ? folder.Path : pictures) / "station.png";
    const fs::path listing = (controls ? pictures : folder.Path) / "controls.txt";
    test::TRunningProgram station(std::string("env QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM +
                                  "' --simulate-dir=" + Quoted(boards) + " --place=1-7" + StationOptions(report, log) +
                                  WindowOptions(picture, listing));
    ASSERT_TRUE(station.WaitFor("station: waiting for boards at 1-7;")) << station.Output();
    fs::remove_all(pictures);
    std::ofstream(pictures) << "a file where the folder was\n";
    station.SignalGroup(SIGINT);
    EXPECT_EQ(station.Wait(), 1) << station.Output();
    const std::string why =
        controls ? "cannot write the control listing " + listing.string() : "cannot write the picture " + picture.string();
    EXPECT_NE(station.Output().find("velmarin-update: " + why + "\n"), std::string::npos) << station.Output();
    const json written = test::ReadJson(report);
    EXPECT_EQ(written["result"], "failed") << written.dump(1);
    EXPECT_EQ(written["reason_code"], "picture-not-written") << written.dump(1);
    EXPECT_EQ(written["reason"], why) << written.dump(1);
    EXPECT_EQ(written["log"].back(), "velmarin-update: " + why) << written.dump(1);
  }
}

// What the window refuses before it opens (status 2), and a station window
// with no display to show on, which says so and touches no board.
TEST(StationWindowOnBoardFolder, ItsOptionsAreCheckedBeforeAnyBoardIsTouched) {
  test::TTemporaryFolder folder("velmarin-station-window-refused");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "station.json";
  fs::create_directories(folder.Path / "a-folder");
  struct {
    std::string Options;
    std::string Says;
  } const cases[] = {
      {"--unattended", "it takes no --unattended"},
      {"--board 1", "it takes no --board"},
      {"--parallel", "it takes no --parallel"},
      {"--log " + Quoted(folder.Path / "a-folder"), "cannot write the log"},
      {"--report " + Quoted(folder.Path / "a-folder"), "a-folder"},
      {"--screenshot " + Quoted(folder.Path / "a-folder"), "a-folder"},
  };
  for (const auto& c : cases) {
    const test::TProgramRun run = test::RunCommandLine(std::string("env QT_QPA_PLATFORM=offscreen '") +
                                                       VELMARIN_PROGRAM + "' --simulate-dir=" + Quoted(boards) +
                                                       " --station " + c.Options + " 2>&1");
    EXPECT_EQ(run.Status, 2) << c.Options << "\n" << run.Output;
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << c.Options << "\n" << run.Output;
    EXPECT_FALSE(fs::exists(boards)) << c.Options << ": the board folder was made";
  }
  // No display: said, with the console's station named; a report says why.
  const test::TProgramRun run = test::RunCommandLine(
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '") + VELMARIN_PROGRAM +
      "' --simulate-dir=" + Quoted(boards) + " --station --report " + Quoted(report) + " 2>&1");
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_NE(run.Output.find("velmarin-update-cli --station"), std::string::npos) << run.Output;
  const nlohmann::json written = test::ReadJson(report);
  EXPECT_EQ(written["result"], "failed");
  EXPECT_EQ(written["reason_code"], "no-display") << written.dump(1);
  EXPECT_NE(written.value("reason", "").find("no display to show the station's window on"), std::string::npos)
      << written.dump(1);
  EXPECT_FALSE(fs::exists(boards));
}

#ifdef VELMARIN_EMULATOR
// The same story on the emulated USB bus, through libusb, plugged by the
// emulator's commands, against the console station's.
TEST(StationWindowOnUsb, TheTilesFollowTheStationsLinesAndItsLogAndReportAgreeWithTheConsoles) {
  test::TTemporaryFolder folder("station-window-usb");
  std::map<bool, TStoryEnd> ends;
  for (const bool window : {false, true}) {
    const fs::path work = folder.Path / (window ? "window" : "console");
    fs::create_directories(work);
    const fs::path report = work / "station.json";
    const fs::path log = work / "passes.log";
    const std::string program = window ? VELMARIN_PROGRAM : VELMARIN_CONSOLE_PROGRAM;
    TBench bench;
    bench.Command = test::OnEmulatedBus(
        "--set rack --boards " + Quoted(work / "boards") + " --unplugged 1-2 --unplugged 1-3 --unplugged 1-4",
        "'" + program + "'" + StationOptions(report, log) +
            (window ? WindowOptions(work / "station.png", work / "controls.txt") : std::string()));
    if (window) bench.Controls = work / "controls.txt";
    bench.Plug = [](test::TRunningProgram& bus, const std::string& place, bool in) {
      bus.Send((in ? "plug " : "unplug ") + place);
    };
    ends[window] = PlayStory(bench, report, log);
    if (window) ExpectTheSameStory(ends[false], ends[true], work / "controls.txt");
  }
}
#endif

}  // namespace
}  // namespace velmarin
