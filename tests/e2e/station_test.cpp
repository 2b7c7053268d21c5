// A station as a service desk runs it: boards plugged in and pulled out one
// after another while it waits, each updated once per plugging, several at
// once; then a stop from the terminal in the middle of a pass. On virtual
// boards in a board folder (a file put in is a board plugged in) and on the
// emulated USB bus through real libusb. What the boards hold afterwards, the
// pass log and the report are checked against the station's own lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/rigs/board_memories.h"
#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/report_json.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

#ifdef VELMARIN_EMULATOR
#include "support/programs/emulated_bus.h"
#include "support/rack_folder.h"
#endif

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kStopSaid = "velmarin-update: stopping after the board(s) being written; no further board is started";

using test::Quoted;

using test::Occurrences;

// Waits until the text has been printed `times` times in all.
bool WaitForCount(test::TRunningProgram& program, const std::string& text, std::size_t times) {
  while (Occurrences(program.Output(), text) < times) {
    const std::size_t last = program.Output().rfind(text);
    if (!program.WaitFor(text, last == std::string::npos ? 0 : last + 1)) return false;
  }
  return true;
}

using test::PassLogEntries;

// The places of a report's boards, or of a log's lines, in their order.
template <typename TList>
std::vector<std::string> PlacesOf(const TList& list) {
  std::vector<std::string> places;
  for (const json& entry : list) places.push_back(entry.value("place", std::string("?")));
  return places;
}

// The rack set (three generations, a revision 1.6 board among them) after
// one undisturbed Flashdata pass on each board, on the in-process bus.
const fs::path& UpdatedRack() {
  static test::TTemporaryFolder folder("velmarin-station-reference");
  static const bool made = [] {
    const test::TProgramRun run = test::RunCommandLine(
        std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" + Quoted(folder.Path) +
        " --virtual-time --board all --steps flashdata");
    EXPECT_EQ(run.Status, 0) << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

std::string BoardFile(int index) { return "board" + std::to_string(index) + ".vboard"; }

using test::MakeRackFolder;

// What a station that was stopped must have left: its summary as its last
// line, a report and a log with one entry per pass at the places given (in
// any order), every one updated.
void ExpectEndedAgreeing(const std::string& output, int status, const fs::path& report, const fs::path& log,
                         std::vector<std::string> places) {
  std::sort(places.begin(), places.end());
  const std::string summary = std::to_string(places.size()) + " boards: " + std::to_string(places.size()) +
                              " updated, 0 failed";
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find(summary + "\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("crashed or was killed"), std::string::npos) << output;
  const json written = test::ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << output;
  EXPECT_EQ(written["result"], "ok");
  std::vector<std::string> reported = PlacesOf(written["boards"]);
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, places) << written.dump(1);
  // Each board has the index a list gave it when its pass began: with the
  // places below it all plugged in, 1-1 is board 0, 1-4 board 3.
  const auto listIndex = [](const json& board) { return board["place"].get<std::string>().back() - '1'; };
  for (const json& board : written["boards"]) {
    EXPECT_EQ(board["result"], "ok") << board.dump(1);
    EXPECT_EQ(board["index"], listIndex(board)) << board.dump(1);
  }
  EXPECT_EQ(written["log"].back(), summary);
  const std::vector<json> entries = PassLogEntries(log);
  std::vector<std::string> logged = PlacesOf(entries);
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, places);
  for (const json& entry : entries) {
    EXPECT_EQ(entry.value("result", std::string()), "ok") << entry.dump();
    EXPECT_EQ(entry["index"], listIndex(entry)) << entry.dump();
  }
}

// Each board's run of a station reads back as the station was told: by
// default (the pass log says "ok"), or not at all with --no-verify
// ("skipped").
TEST(StationOnBoardFolder, EachBoardsRunTakesTheStationsReadBackChoice) {
  const struct {
    const char* Options;
    const char* Verify;
  } cases[] = {{"", "ok"}, {"--no-verify", "skipped"}, {"--verify", "ok"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    test::TTemporaryFolder folder("velmarin-station-verify");
    const fs::path boards = folder.Path / "boards";
    const fs::path log = folder.Path / "passes.log";
    fs::create_directories(folder.Path);
    MakeRackFolder(boards);
    test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate-dir=" + Quoted(boards) +
                                  " --virtual-time --station --place=1-1 --steps rpd --log " + Quoted(log) + " " +
                                  c.Options);
    ASSERT_TRUE(station.WaitFor("[1-1] updated\n")) << station.Output();
    station.SignalGroup(SIGINT);
    EXPECT_EQ(station.Wait(), 0) << station.Output();
    const std::vector<json> entries = PassLogEntries(log);
    ASSERT_EQ(entries.size(), 1u) << station.Output();
    EXPECT_EQ(entries[0]["verify"], c.Verify) << entries[0].dump();
    EXPECT_EQ(entries[0]["changed"], true) << entries[0].dump();
  }
}

// Virtual boards in a board folder: a board file taken out is its board
// pulled out; put back (or a file newly put in), a board plugged in. The
// boards' own runs write back only their board's file.
TEST(StationOnBoardFolder, EachPluggingIsUpdatedOnceSeveralAtOnceAndAStopLetsThePassEnd) {
  test::TTemporaryFolder folder("velmarin-station-folder");
  const fs::path boards = folder.Path / "boards";
  const fs::path away = folder.Path / "away";
  const fs::path report = folder.Path / "station.json";
  const fs::path log = folder.Path / "passes.log";
  fs::create_directories(away);
  // The rack's boards as the set makes them; all but the first are taken out.
  MakeRackFolder(boards);
  for (int n = 1; n < 4; ++n) fs::rename(boards / BoardFile(n), away / BoardFile(n));
  const std::string untouched1 = test::FileBytes(away / BoardFile(1));

  // No temporary folder is needed: none is there.
  test::TRunningProgram station(std::string("env TMPDIR=/nonexistent '") + VELMARIN_CONSOLE_PROGRAM +
                             "' --simulate-dir=" + Quoted(boards) + " --station --steps flashdata --report " +
                             Quoted(report) + " --log " + Quoted(log));
  // Plugged in when the station started: it counts as arriving.
  ASSERT_TRUE(station.WaitFor("[1-1] updated\n")) << station.Output();
  // One board plugged in.
  fs::rename(away / BoardFile(1), boards / BoardFile(1));
  ASSERT_TRUE(station.WaitFor("[1-2] updated\n")) << station.Output();
  // Two at once.
  fs::rename(away / BoardFile(2), boards / BoardFile(2));
  fs::rename(away / BoardFile(3), boards / BoardFile(3));
  ASSERT_TRUE(station.WaitFor("[1-3] updated\n")) << station.Output();
  ASSERT_TRUE(station.WaitFor("[1-4] updated\n")) << station.Output();
  // An updated board pulled out, and a new one plugged in at its place.
  fs::rename(boards / BoardFile(1), away / BoardFile(1));
  ASSERT_TRUE(station.WaitFor("[1-2] waiting\n")) << station.Output();
  std::ofstream(boards / BoardFile(1), std::ios::binary) << untouched1;
  ASSERT_TRUE(WaitForCount(station, "[1-2] updated\n", 2)) << station.Output();
  // Once more at 1-3, stopped from the terminal once its pass has begun.
  fs::rename(boards / BoardFile(2), away / BoardFile(2));
  ASSERT_TRUE(station.WaitFor("[1-3] waiting\n")) << station.Output();
  fs::rename(away / BoardFile(2), boards / BoardFile(2));
  ASSERT_TRUE(WaitForCount(station, "[1-3]    loading flash program...", 2)) << station.Output();
  station.SignalGroup(SIGINT);
  const int status = station.Wait();
  const std::string output = station.Output();
  EXPECT_NE(output.find(kStopSaid), std::string::npos) << output;
  // The updated boards left plugged in had one pass each.
  EXPECT_EQ(Occurrences(output, "[1-1] updating\n"), 1u) << output;
  EXPECT_EQ(Occurrences(output, "[1-4] updating\n"), 1u) << output;
  ExpectEndedAgreeing(output, status, report, log, {"1-1", "1-2", "1-2", "1-3", "1-3", "1-4"});
  // Every board holds what one undisturbed pass leaves (a second pass
  // writes the same again).
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(test::LoadMemories(boards / BoardFile(n)) == test::LoadMemories(UpdatedRack() / BoardFile(n)))
        << BoardFile(n);
  }
  // Nothing left behind beside the boards, the log and the report.
  for (const fs::directory_entry& entry : fs::directory_iterator(boards)) {
    EXPECT_EQ(entry.path().extension(), ".vboard") << entry.path();
  }
}

// What the station refuses before it touches a board (status 2), and what a
// station with nothing to do leaves.
TEST(StationOnBoardFolder, ABadLogOrReportIsRefusedBeforeAnyBoardIsTouched) {
  test::TTemporaryFolder folder("velmarin-station-refused");
  const fs::path boards = folder.Path / "boards";
  fs::create_directories(folder.Path / "a-folder");
  const fs::path report = folder.Path / "station.json";
  struct {
    std::string Options;
    std::string Says;
  } const cases[] = {
      {"--log " + Quoted(folder.Path / "a-folder"), "cannot write the log"},
      {"--log " + Quoted(folder.Path / "missing" / "passes.log"), "cannot write the log"},
      {"--log " + Quoted(report) + " --report " + Quoted(report), "--log and --report name the same file"},
      {"--report " + Quoted(folder.Path / "a-folder"), "a-folder"},
      {"--board 1", "it takes no --board"},
      {"--parallel", "it takes no --parallel"},
      {"--list", "it takes no --station"},
  };
  for (const auto& c : cases) {
    const test::TProgramRun run = test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM +
                                                       "' --simulate-dir=" + Quoted(boards) + " --station " +
                                                       c.Options + " 2>&1");
    EXPECT_EQ(run.Status, 2) << c.Options << "\n" << run.Output;
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << c.Options << "\n" << run.Output;
    EXPECT_EQ(run.Output.find("updating"), std::string::npos) << run.Output;
    EXPECT_FALSE(fs::exists(boards)) << c.Options << ": the board folder was made";
    EXPECT_FALSE(fs::exists(report)) << c.Options;
  }
}

// A board folder that cannot be read ends the station before it waits
// (status 2), with a report that says why. (A board file in it that cannot
// be read is a board that cannot be read: damaged_board_file_test.cpp.)
TEST(StationOnBoardFolder, ABoardFolderThatCannotBeReadEndsItWithAReportThatSaysWhy) {
  test::TTemporaryFolder folder("velmarin-station-bad-folder");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "station.json";
  fs::create_directories(folder.Path);
  std::ofstream(boards) << "not a folder\n";
  const test::TProgramRun run = test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM +
                                                     "' --simulate-dir=" + Quoted(boards) + " --station --report " +
                                                     Quoted(report) + " 2>&1");
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_EQ(run.Output.find("station: waiting"), std::string::npos) << run.Output;
  const json written = test::ReadJson(report);
  EXPECT_EQ(written["result"], "failed") << written.dump(1);
  EXPECT_TRUE(written["boards"].empty());
  ASSERT_FALSE(written["log"].empty());
  EXPECT_NE(written["log"][0].get<std::string>().find("virtual board folder " + boards.string() + " is not a folder"),
            std::string::npos)
      << written.dump(1);
}

// A station watching a place where no board comes, stopped: nothing failed,
// and its report and log say there was nothing.
TEST(StationOnBoardFolder, AStationStoppedWithNothingToDoEndsWellWithItsReport) {
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    test::TTemporaryFolder folder("velmarin-station-idle");
    const fs::path boards = folder.Path / "boards";
    const fs::path report = folder.Path / "station.json";
    const fs::path log = folder.Path / "passes.log";
    fs::create_directories(folder.Path);
    test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" +
                               Quoted(boards) + " --station --place=1-7 --steps flashdata --report " +
                               Quoted(report) + " --log " + Quoted(log));
    ASSERT_TRUE(station.WaitFor("station: waiting for boards at 1-7;")) << station.Output();
    station.SignalGroup(signal);
    EXPECT_EQ(station.Wait(), 0) << station.Output();
    EXPECT_TRUE(station.Output().ends_with("0 boards: 0 updated, 0 failed\n")) << station.Output();
    const json written = test::ReadJson(report);
    EXPECT_EQ(written["result"], "ok") << written.dump(1);
    EXPECT_TRUE(written["boards"].empty());
    EXPECT_TRUE(PassLogEntries(log).empty());
  }
}

// A station watches a board folder as a watched list does: on a folder that
// is not there, or holds no board file, nobody plugged anything in, so no
// board is made, updated or logged.
TEST(StationOnBoardFolder, AnEmptyOrMissingFolderHasNoBoard) {
  test::TTemporaryFolder folder("velmarin-station-empty");
  fs::create_directories(folder.Path / "empty");
  for (const fs::path& boards : {folder.Path / "missing", folder.Path / "empty"}) {
    SCOPED_TRACE(boards.filename().string());
    const fs::path report = folder.Path / "station.json";
    const fs::path log = folder.Path / "passes.log";
    test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate-dir=" +
                                  Quoted(boards) + " --station --steps flashdata --report " + Quoted(report) +
                                  " --log " + Quoted(log));
    ASSERT_TRUE(station.WaitFor("station: waiting for boards")) << station.Output();
    // Long enough for several looks at the folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    station.SignalGroup(SIGINT);
    EXPECT_EQ(station.Wait(), 0) << station.Output();
    EXPECT_TRUE(station.Output().ends_with("0 boards: 0 updated, 0 failed\n")) << station.Output();
    EXPECT_EQ(station.Output().find("updating"), std::string::npos) << station.Output();
    EXPECT_TRUE(test::ReadJson(report)["boards"].empty());
    EXPECT_TRUE(PassLogEntries(log).empty());
    EXPECT_TRUE(!fs::exists(boards) || fs::is_empty(boards)) << "no board file was made";
  }
}

// Two stations on one board folder, each at places of its own, appending
// to one log: each updates only its places, and the log holds every pass,
// each line whole.
TEST(StationOnBoardFolder, TwoStationsOnOneLogLoseNoLine) {
  test::TTemporaryFolder folder("velmarin-station-two");
  const fs::path boards = folder.Path / "boards";
  const fs::path log = folder.Path / "passes.log";
  fs::create_directories(folder.Path);
  auto station = [&](const std::string& places) {
    return std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" + Quoted(boards) +
           " --station " + places + " --steps flashdata --log " + Quoted(log);
  };
  // A station makes no boards: the folder is there first.
  MakeRackFolder(boards);
  test::TRunningProgram first(station("--place=1-1 --place=1-3"));
  ASSERT_TRUE(first.WaitFor("station: waiting for boards")) << first.Output();
  test::TRunningProgram second(station("--place=1-2 --place=1-4"));
  ASSERT_TRUE(first.WaitFor("[1-1] updated\n") && first.WaitFor("[1-3] updated\n")) << first.Output();
  ASSERT_TRUE(second.WaitFor("[1-2] updated\n") && second.WaitFor("[1-4] updated\n")) << second.Output();
  first.SignalGroup(SIGINT);
  second.SignalGroup(SIGINT);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_EQ(Occurrences(first.Output(), "] updating\n"), 2u) << first.Output();
  EXPECT_EQ(Occurrences(second.Output(), "] updating\n"), 2u) << second.Output();
  std::vector<std::string> logged = PlacesOf(PassLogEntries(log));
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"1-1", "1-2", "1-3", "1-4"}));
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(test::LoadMemories(boards / BoardFile(n)) == test::LoadMemories(UpdatedRack() / BoardFile(n)))
        << BoardFile(n);
  }
}

// A station given serial numbers updates only the boards that have them,
// wherever they come: each board that arrives is opened to read its serial,
// as --list reads it, and any other is passed over as a place a station
// does not watch is, unshown, its file untouched byte for byte, whether it
// was there first or came later.
TEST(StationOnBoardFolder, WithSerialsOnlyTheBoardsWithThemAreUpdated) {
  test::TTemporaryFolder folder("velmarin-station-serial");
  const fs::path boards = folder.Path / "boards";
  const fs::path away = folder.Path / "away";
  const fs::path report = folder.Path / "station.json";
  const fs::path log = folder.Path / "passes.log";
  fs::create_directories(away);
  MakeRackFolder(boards);
  // The Simultan board (0388) and the Count8 board (0150) are out at first.
  for (int n : {1, 3}) fs::rename(boards / BoardFile(n), away / BoardFile(n));
  std::vector<std::string> untouched;
  for (int n = 0; n < 4; ++n) {
    untouched.push_back(test::FileBytes((n == 1 || n == 3 ? away : boards) / BoardFile(n)));
  }
  test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate-dir=" + Quoted(boards) +
                                " --station --serial 0388 --steps flashdata --report " + Quoted(report) + " --log " +
                                Quoted(log));
  ASSERT_TRUE(station.WaitFor("station: waiting for boards with serial 0388; Ctrl-C stops it\n")) << station.Output();
  // Another board comes first, then the one with the serial: by the time
  // that one is updated the other was seen.
  fs::rename(away / BoardFile(3), boards / BoardFile(3));
  fs::rename(away / BoardFile(1), boards / BoardFile(1));
  ASSERT_TRUE(station.WaitFor("[1-2] updated\n")) << station.Output();
  // Both taken out: only the station's own board's place waits again.
  fs::rename(boards / BoardFile(3), away / BoardFile(3));
  fs::rename(boards / BoardFile(1), away / BoardFile(1));
  ASSERT_TRUE(station.WaitFor("[1-2] waiting\n")) << station.Output();
  station.SignalGroup(SIGINT);
  const int status = station.Wait();
  const std::string output = station.Output();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(Occurrences(output, "[1-2] updating\n"), 1u) << output;
  for (const char* other : {"[1-1]", "[1-3]", "[1-4]"}) EXPECT_EQ(output.find(other), std::string::npos) << output;
  EXPECT_TRUE(output.ends_with("1 board: 1 updated, 0 failed\n")) << output;
  // The other boards are as they were, byte for byte; the Simultan board
  // ends as one undisturbed pass leaves it.
  EXPECT_EQ(test::FileBytes(boards / BoardFile(0)), untouched[0]);
  EXPECT_EQ(test::FileBytes(boards / BoardFile(2)), untouched[2]);
  EXPECT_EQ(test::FileBytes(away / BoardFile(3)), untouched[3]);
  EXPECT_NE(test::FileBytes(away / BoardFile(1)), untouched[1]);
  EXPECT_TRUE(test::LoadMemories(away / BoardFile(1)) == test::LoadMemories(UpdatedRack() / BoardFile(1)));
  const json written = test::ReadJson(report);
  ASSERT_EQ(written["boards"].size(), 1u) << written.dump(1);
  EXPECT_EQ(written["boards"][0]["place"], "1-2");
  EXPECT_EQ(written["boards"][0]["serial_number"], "0388");
  EXPECT_EQ(written["result"], "ok");
  const std::vector<json> entries = PassLogEntries(log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["serial_number"], "0388");
  EXPECT_EQ(entries[0]["place"], "1-2");
}

// Two boards with one serial at a station: the first is updated, the second
// is passed over and said, naming both places; it is never written.
TEST(StationOnBoardFolder, ASecondBoardWithTheSameSerialIsPassedOverAndSaid) {
  test::TTemporaryFolder folder("velmarin-station-twin");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "station.json";
  MakeRackFolder(boards);
  // A twin of the Simultan board (0388) at 1-5.
  std::string twin = test::FileBytes(boards / BoardFile(1));
  const std::size_t name = twin.find("name 1-2\n");
  ASSERT_NE(name, std::string::npos);
  twin.replace(name, 9, "name 1-5\n");
  std::ofstream(boards / BoardFile(4), std::ios::binary) << twin;
  test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate-dir=" + Quoted(boards) +
                                " --station --serial 0388 --steps flashdata --report " + Quoted(report));
  ASSERT_TRUE(station.WaitFor("[1-2] updated\n")) << station.Output();
  ASSERT_TRUE(station.WaitFor("velmarin-update: serial 0388 is on two boards: at 1-2 and 1-5; the board at 1-5 is "
                              "passed over\n"))
      << station.Output();
  station.SignalGroup(SIGINT);
  const int status = station.Wait();
  const std::string output = station.Output();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("[1-5]"), std::string::npos) << output;
  EXPECT_EQ(test::FileBytes(boards / BoardFile(4)), twin);
  const json written = test::ReadJson(report);
  ASSERT_EQ(written["boards"].size(), 1u) << written.dump(1);
  EXPECT_EQ(written["boards"][0]["place"], "1-2");
}

// A station killed outright (SIGKILL) while a pass runs: the board's own run
// is apart from it and goes on to its end, keeps its board and logs its
// pass; nothing of the station is left behind.
TEST(StationOnBoardFolder, AKilledStationLeavesTheRunningPassToEndAndBeLogged) {
  test::TTemporaryFolder folder("velmarin-station-killed");
  const fs::path boards = folder.Path / "boards";
  const fs::path log = folder.Path / "passes.log";
  const fs::path report = folder.Path / "station.json";
  fs::create_directories(folder.Path);
  MakeRackFolder(boards);
  test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" +
                             Quoted(boards) + " --station --place=1-1 --steps flashdata --report " +
                             Quoted(report) + " --log " + Quoted(log));
  ASSERT_TRUE(station.WaitFor("[1-1]    loading flash program...")) << station.Output();
  station.SignalGroup(SIGKILL);
  EXPECT_EQ(station.Wait(), -1);
  // The board's run ends by itself: its line arrives in the log.
  for (int wait = 0; wait < 600 && PassLogEntries(log).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::vector<json> entries = PassLogEntries(log);
  ASSERT_EQ(entries.size(), 1u) << station.Output();
  EXPECT_EQ(entries[0]["place"], "1-1");
  EXPECT_EQ(entries[0]["result"], "ok");
  // Its board file is put in place once its run ends, after its log line.
  bool kept = false;
  for (int wait = 0; wait < 600 && !kept; ++wait) {
    kept = test::LoadMemories(boards / BoardFile(0)) == test::LoadMemories(UpdatedRack() / BoardFile(0));
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(kept);
  EXPECT_FALSE(fs::exists(report)) << "a killed station writes no report";
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "boards" || name == "passes.log") << name;
  }
}

#ifdef VELMARIN_EMULATOR
using test::OnEmulatedBus;

// The rack's boards on the emulated USB bus, reached through libusb, plugged
// in and out by the emulator's commands. A board pulled out and plugged in
// again is a new plugging: the station cannot tell it from another board.
TEST(StationOnUsb, EachPluggingIsUpdatedOnceSeveralAtOnceAndAStopLetsThePassEnd) {
  test::TTemporaryFolder folder("station-usb");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "station.json";
  const fs::path log = folder.Path / "passes.log";
  test::TRunningProgram bus(
      OnEmulatedBus("--set rack --boards " + Quoted(boards) + " --unplugged 1-2 --unplugged 1-3 --unplugged 1-4",
                    std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --station --steps flashdata --report " +
                        Quoted(report) + " --log " + Quoted(log)));
  // Plugged in when the station started: it counts as arriving.
  ASSERT_TRUE(bus.WaitFor("[1-1] updated\n", 0, 300)) << bus.Output();
  bus.Send("plug 1-2");
  ASSERT_TRUE(bus.WaitFor("[1-2] updated\n", 0, 300)) << bus.Output();
  // Two at once: both are being written before either ends.
  bus.Send("plug 1-3");
  bus.Send("plug 1-4");
  ASSERT_TRUE(bus.WaitFor("[1-3] updated\n", 0, 300)) << bus.Output();
  ASSERT_TRUE(bus.WaitFor("[1-4] updated\n", 0, 300)) << bus.Output();
  EXPECT_LT(bus.Output().find("[1-4] updating\n"), bus.Output().find("[1-3] updated\n")) << bus.Output();
  EXPECT_LT(bus.Output().find("[1-3] updating\n"), bus.Output().find("[1-4] updated\n")) << bus.Output();
  // Pulled out and plugged in again at the same place: updated.
  bus.Send("unplug 1-2");
  ASSERT_TRUE(bus.WaitFor("[1-2] waiting\n")) << bus.Output();
  bus.Send("plug 1-2");
  ASSERT_TRUE(WaitForCount(bus, "[1-2] updated\n", 2)) << bus.Output();
  // Once more at 1-3, stopped with Ctrl-C (twice, as an impatient user
  // does) once the pass is writing its board.
  bus.Send("unplug 1-3");
  ASSERT_TRUE(bus.WaitFor("[1-3] waiting\n")) << bus.Output();
  bus.Send("plug 1-3");
  ASSERT_TRUE(WaitForCount(bus, "[1-3]    loading flash program...", 2)) << bus.Output();
  bus.SignalGroup(SIGINT);
  ASSERT_TRUE(bus.WaitFor(kStopSaid)) << bus.Output();
  bus.SignalGroup(SIGINT);
  const int status = bus.Wait();
  const std::string output = bus.Output();
  EXPECT_EQ(Occurrences(output, "[1-1] updating\n"), 1u) << "left plugged in after its pass:\n" << output;
  EXPECT_EQ(Occurrences(output, "[1-4] updating\n"), 1u) << output;
  ExpectEndedAgreeing(output, status, report, log, {"1-1", "1-2", "1-2", "1-3", "1-3", "1-4"});
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(test::LoadMemories(boards / BoardFile(n)) == test::LoadMemories(UpdatedRack() / BoardFile(n)))
        << BoardFile(n);
  }
}

// A board that loses its power in the middle of its pass: that pass fails,
// the others go on, and the station's summary, status, report and log say
// so alike. (Plugged in again, its place is run again as "Recovering an
// interrupted update" tells: EmulatedUsbRun's power cut test recovers it.)
// A board whose power is cut in its pass fails that pass, the others go on;
// taken out and plugged in again at its place, it gets its pass again, which
// recovers it ("After a parallel run on a test station" in docs/recovering.md).
TEST(StationOnUsb, APowerCutFailsThatPassTheOthersGoOnAndAReplugRecoversTheBoard) {
  test::TTemporaryFolder folder("station-cut");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "station.json";
  const fs::path log = folder.Path / "passes.log";
  test::TRunningProgram bus(OnEmulatedBus("--set rack --boards " + Quoted(boards) + " --power-cut 1-3@2000",
                                       std::string("'") + VELMARIN_CONSOLE_PROGRAM +
                                           "' --station --steps flashdata --report " + Quoted(report) + " --log " +
                                           Quoted(log)));
  for (const char* place : {"1-1", "1-2", "1-4"}) {
    ASSERT_TRUE(bus.WaitFor("[" + std::string(place) + "] updated\n", 0, 300)) << bus.Output();
  }
  ASSERT_TRUE(bus.WaitFor("[1-3] failed: ", 0, 300)) << bus.Output();
  // Left as it is, it is not tried again.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(Occurrences(bus.Output(), "] updating\n"), 4u) << "the failed board was tried again by itself:\n" << bus.Output();
  bus.Send("unplug 1-3");
  bus.Send("plug 1-3");
  ASSERT_TRUE(WaitForCount(bus, "[1-3] updated\n", 1)) << bus.Output();
  bus.SignalGroup(SIGINT);
  const int status = bus.Wait();
  const std::string output = bus.Output();
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("5 boards: 4 updated, 1 failed\n"), std::string::npos) << output;
  EXPECT_EQ(Occurrences(output, "[1-3] updating\n"), 2u) << output;
  const json written = test::ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << output;
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 5u) << written.dump(1);
  int failed = 0;
  for (const json& board : written["boards"]) {
    if (board["result"] != "ok") {
      ++failed;
      EXPECT_EQ(board["place"], "1-3") << board.dump(1);
    }
  }
  EXPECT_EQ(failed, 1);
  const std::vector<json> entries = PassLogEntries(log);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const json& entry) { return entry.value("result", std::string()) == "failed"; }),
            1);
  for (int n : {0, 1, 2, 3}) {
    EXPECT_TRUE(test::LoadMemories(boards / BoardFile(n)) == test::LoadMemories(UpdatedRack() / BoardFile(n)))
        << BoardFile(n);
  }
}
#endif

}  // namespace
}  // namespace velmarin
