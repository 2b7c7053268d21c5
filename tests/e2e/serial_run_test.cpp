// Runs that ask for their boards by serial number (--serial), on the rack's
// boards in a board folder: a serial finds its board wherever it is plugged
// in, one board or several, one after the other or in parallel, from both
// programs; a serial no board has fails as an absent place does; a serial on
// two boards, and a serial that is no serial number, are refused before
// anything is written. What the user sees is checked: the lines, the status,
// the report, the pass log and the board files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/report_json.h"
#include "support/rigs/board_memories.h"
#include "support/temporary_folder.h"
#include "support/rack_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Quoted;

using test::MakeRackFolder;

// Plugs a board file's board in at another place: its header's name line.
void PlugAt(const fs::path& file, const std::string& place) {
  std::string bytes = test::FileBytes(file);
  const std::size_t at = bytes.find("\nname ");
  ASSERT_NE(at, std::string::npos) << file;
  const std::size_t end = bytes.find('\n', at + 1);
  bytes.replace(at + 6, end - at - 6, place);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The rack with its Simultan board (0388) and its Count8 board (0150)
// swapped: 0388 at 1-4, 0150 at 1-2. A run that took a place for a serial,
// or a list position for a place, writes the wrong board.
void MakeSwappedRack(const fs::path& boards) {
  MakeRackFolder(boards);
  PlugAt(boards / "board1.vboard", "1-4");
  PlugAt(boards / "board3.vboard", "1-2");
}

std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = test::FileBytes(entry.path());
  }
  return files;
}

// Every board file is as it was but those named, whose boards were written.
void ExpectOnlyChanged(const std::map<std::string, std::string>& before, const fs::path& folder,
                       const std::vector<std::string>& changed) {
  const std::map<std::string, std::string> after = FolderBytes(folder);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [file, bytes] : before) {
    const bool written = std::find(changed.begin(), changed.end(), file) != changed.end();
    const auto now = after.find(file);
    ASSERT_NE(now, after.end()) << file;
    if (written) {
      EXPECT_NE(now->second, bytes) << file << " was not written";
    } else {
      EXPECT_EQ(now->second, bytes) << file << " changed";
    }
  }
}

// A command line of one of the two programs on the board folder.
std::string Command(bool window, const fs::path& boards, const std::string& options) {
  return std::string("QT_QPA_PLATFORM=offscreen '") + (window ? VELMARIN_PROGRAM : VELMARIN_CONSOLE_PROGRAM) + "'" +
         (window ? " --unattended" : "") + " --simulate-dir=" + Quoted(boards) + " --virtual-time --steps flashdata " +
         options;
}

struct TBoardSeen {
  std::string Place;
  int Index;  // as --list gives it: the board's file order
  std::string Serial;
  std::string File;
};

struct TPickCase {
  const char* Name;
  bool Window;  // the window's program with --unattended, else the console updater
  const char* Options;
  std::vector<std::string> Lines;
  std::vector<TBoardSeen> Boards;  // in the report, in the order the serials were given
};

// A serial picks the board that has it, at whatever place it is plugged in,
// and the run is pinned there as --place pins it: only that board's file is
// written, and it ends as a run on that place leaves it.
TEST(SerialRun, ASerialPicksItsBoardWhereverItIsPlugged) {
  const TBoardSeen simultan{"1-4", 1, "0388", "board1.vboard"};
  const TBoardSeen count8{"1-2", 3, "0150", "board3.vboard"};
  const TPickCase cases[] = {
      {"console", false, "--serial 0388", {"Found board 0 at 1-4...\n", "Update successfully ended\n"}, {simultan}},
      {"window", true, "--serial 0388", {"Found board 0 at 1-4...\n", "Update successfully ended\n"}, {simultan}},
      {"two in turn",
       false,
       "--serial 0150 --serial 0388",
       {"Found board 0 at 1-2...\nFound board 1 at 1-4...\n"},
       {count8, simultan}},
      {"two in parallel",
       false,
       "--serial 0150 --serial 0388 --parallel",
       {"[1-2] Found board 0 at 1-2...\n", "[1-4] Found board 0 at 1-4...\n", "[1-2] Update successfully ended\n",
        "[1-4] Update successfully ended\n", "2 boards: 2 updated\n"},
       {count8, simultan}},
  };
  for (const TPickCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-serial-pick");
    const fs::path boards = folder.Path / "boards";
    const fs::path reference = folder.Path / "reference";
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    MakeSwappedRack(boards);
    fs::copy(boards, reference);
    const std::map<std::string, std::string> before = FolderBytes(boards);

    const test::TProgramRun run = test::RunCommandLine(
        Command(c.Window, boards, std::string(c.Options) + " --report " + Quoted(report) + " --log " + Quoted(log)));
    EXPECT_EQ(run.Status, 0) << run.Output;
    for (const std::string& line : c.Lines) EXPECT_TRUE(run.Printed(line)) << line << "\n" << run.Output;
    std::vector<std::string> changed;
    for (const TBoardSeen& board : c.Boards) changed.push_back(board.File);
    ExpectOnlyChanged(before, boards, changed);

    // Each board as a run on its place leaves it.
    std::string places;
    for (const TBoardSeen& board : c.Boards) places += " --place " + board.Place;
    ASSERT_EQ(test::RunCommandLine(Command(false, reference, places)).Status, 0);
    for (const TBoardSeen& board : c.Boards) {
      EXPECT_TRUE(test::LoadMemories(boards / board.File) == test::LoadMemories(reference / board.File)) << board.File;
    }

    const json written = test::ReadJson(report);
    ASSERT_TRUE(written.is_object()) << run.Output;
    EXPECT_EQ(written["result"], "ok");
    ASSERT_EQ(written["boards"].size(), c.Boards.size()) << written.dump(1);
    for (std::size_t n = 0; n < c.Boards.size(); ++n) {
      const json& board = written["boards"][n];
      EXPECT_EQ(board["place"], c.Boards[n].Place) << board.dump(1);
      EXPECT_EQ(board["index"], c.Boards[n].Index) << board.dump(1);
      EXPECT_EQ(board["serial_number"], c.Boards[n].Serial) << board.dump(1);
      EXPECT_TRUE(board["ident"].get<std::string>().ends_with("-" + c.Boards[n].Serial)) << board.dump(1);
      EXPECT_EQ(board["result"], "ok");
    }
    const std::vector<json> entries = test::PassLogEntries(log);
    ASSERT_EQ(entries.size(), c.Boards.size());
    for (const TBoardSeen& board : c.Boards) {
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&board](const json& line) { return line["serial_number"] == board.Serial; });
      ASSERT_NE(entry, entries.end()) << board.Serial;
      EXPECT_EQ((*entry)["place"], board.Place);
      EXPECT_EQ((*entry)["index"], board.Index);
      EXPECT_EQ((*entry)["result"], "ok");
    }
  }
}

struct TAbsentCase {
  const char* Name;
  const char* Options;
  std::vector<std::string> Serials;  // the report's boards, in the order given
  std::vector<std::string> Changed;
  std::vector<std::string> Lines;
};

// A serial no board has fails the run (status 1) as a place without a board
// does: said once on its own, a failed board in the report with its reason,
// no line in the pass log (no pass began), and the boards of the other
// serials still updated.
TEST(SerialRun, ASerialNoBoardHasFailsAsAnAbsentPlaceDoes) {
  const TAbsentCase cases[] = {
      {"alone", "--serial 9999", {"9999"}, {}, {}},
      {"beside one found", "--serial 9999 --serial 0388", {"9999", "0388"}, {"board1.vboard"},
       {"Found board 0 at 1-4...\n", "Update successfully ended\n"}},
      {"in parallel", "--serial 0388 --serial 9999 --parallel", {"0388", "9999"}, {"board1.vboard"},
       {"[1-4] Update successfully ended\n", "2 boards: 1 updated, 1 failed (serial 9999)\n"}},
  };
  for (const TAbsentCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-serial-absent");
    const fs::path boards = folder.Path / "boards";
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    MakeSwappedRack(boards);
    const std::map<std::string, std::string> before = FolderBytes(boards);
    const test::TProgramRun run = test::RunCommandLine(
        Command(false, boards, std::string(c.Options) + " --report " + Quoted(report) + " --log " + Quoted(log)));
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_EQ(test::Occurrences(run.Output, "velmarin-update: no board with serial 9999\n"), 1u) << run.Output;
    for (const std::string& line : c.Lines) EXPECT_TRUE(run.Printed(line)) << line << "\n" << run.Output;
    if (c.Changed.empty()) {
      EXPECT_FALSE(run.Printed("Question: WARNING")) << "Update is not pressed:\n" << run.Output;
    }
    ExpectOnlyChanged(before, boards, c.Changed);

    const json written = test::ReadJson(report);
    ASSERT_TRUE(written.is_object()) << run.Output;
    EXPECT_EQ(written["result"], "failed");
    EXPECT_EQ(written["reason"], "no board with serial 9999");
    EXPECT_EQ(written["reason_code"], "no-board-with-serial");
    ASSERT_EQ(written["boards"].size(), c.Serials.size()) << written.dump(1);
    for (std::size_t n = 0; n < c.Serials.size(); ++n) {
      const json& board = written["boards"][n];
      EXPECT_EQ(board["serial_number"], c.Serials[n]) << board.dump(1);
      if (c.Serials[n] != "9999") {
        EXPECT_EQ(board["result"], "ok") << board.dump(1);
        continue;
      }
      EXPECT_TRUE(board["place"].is_null()) << board.dump(1);
      EXPECT_TRUE(board["index"].is_null()) << board.dump(1);
      EXPECT_TRUE(board["ident"].is_null()) << board.dump(1);
      EXPECT_EQ(board["result"], "failed");
      EXPECT_EQ(board["reason"], "no board with serial 9999");
      EXPECT_EQ(board["reason_code"], "no-board-with-serial");
    }
    const std::vector<json> entries = test::PassLogEntries(log);
    ASSERT_EQ(entries.size(), c.Changed.size());
    for (const json& entry : entries) EXPECT_EQ(entry["serial_number"], "0388") << entry.dump();
  }
}

// Two boards with one serial: the run cannot tell which one is meant, and
// is refused with status 2 before any board is written, both places named.
TEST(SerialRun, ASerialOnTwoBoardsIsRefusedBeforeAnythingIsWritten) {
  struct {
    const char* Name;
    bool Window;
    const char* Options;
  } const cases[] = {
      {"console", false, "--serial 0388"},
      {"window", true, "--serial 0388"},
      {"beside another", false, "--serial 1402 --serial 0388"},
      {"in parallel", false, "--serial 0388 --serial 1402 --parallel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-serial-twice");
    const fs::path boards = folder.Path / "boards";
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    MakeRackFolder(boards);
    // The Simultan board's twin, plugged in at 1-6.
    fs::copy_file(boards / "board1.vboard", boards / "board5.vboard");
    PlugAt(boards / "board5.vboard", "1-6");
    const std::map<std::string, std::string> before = FolderBytes(boards);
    const test::TProgramRun run = test::RunCommandLine(
        Command(c.Window, boards, std::string(c.Options) + " --report " + Quoted(report) + " --log " + Quoted(log)));
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_TRUE(run.Printed("velmarin-update: serial 0388 is on two boards: at 1-2 and 1-6\n")) << run.Output;
    EXPECT_FALSE(run.Printed("Opening board")) << run.Output;
    EXPECT_FALSE(run.Printed("Found board")) << run.Output;
    ExpectOnlyChanged(before, boards, {});
    const json written = test::ReadJson(report);
    ASSERT_TRUE(written.is_object()) << run.Output;
    EXPECT_EQ(written["result"], "failed");
    EXPECT_EQ(written["reason"], "serial 0388 is on two boards: at 1-2 and 1-6");
    EXPECT_EQ(written["reason_code"], "serial-on-two-boards");
    EXPECT_TRUE(written["boards"].empty()) << written.dump(1);
    EXPECT_TRUE(test::PassLogEntries(log).empty());
  }
}

// What is no serial number as --list shows one, and --serial beside another
// choice of boards, are refused with status 2 before anything starts: no
// board folder is made.
TEST(SerialRun, WhatIsNoSerialNumberIsRefusedBeforeAnythingStarts) {
  const std::string notASerial = "' is not a serial number: four digits, as --list shows them (such as 0017)";
  struct {
    bool Window;
    std::string Options;
    std::string Says;
  } const cases[] = {
      {false, "--serial 17", "serial '17" + notASerial},
      {false, "--serial 00017", "serial '00017" + notASerial},
      {false, "--serial 12a4", "serial '12a4" + notASerial},
      {false, "--serial=", "--serial: 1 required S missing"},
      {false, "--serial ' 017'", "serial ' 017" + notASerial},
      {false, "--serial 0017 --serial 0017", "serial 0017 is given twice"},
      {false, "--serial 0017 --place 1-3", "--serial and --place both choose the boards: give one of them"},
      {false, "--serial 0017 --board 2", "--serial and --board both choose the boards: give one of them"},
      {false, "--serial 0017 --list", "--list shows every board; it takes no --serial"},
      {false, "--serial 0001 --serial 0002 --serial 0003 --serial 0004 --serial 0005",
       "more than four serials need --parallel: one run updates at most four boards"},
      {false, "--station --serial 0017 --place 1-3", "--serial and --place both choose the boards: give one of them"},
      {true, "--serial 0017", "--serial works only with --unattended"},
      {true, "--unattended --serial 0017 --screenshot x.png", "--serial does not go with --screenshot: the window scans every board"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    test::TTemporaryFolder folder("velmarin-serial-refused");
    const fs::path boards = folder.Path / "boards";
    const test::TProgramRun run =
        test::RunCommandLine(std::string("QT_QPA_PLATFORM=offscreen '") +
                             (c.Window ? VELMARIN_PROGRAM : VELMARIN_CONSOLE_PROGRAM) + "' --simulate=rack --simulate-dir=" +
                             Quoted(boards) + " --virtual-time " + c.Options);
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_EQ(run.Output, "velmarin-update: " + c.Says + "\n");
    EXPECT_FALSE(fs::exists(boards)) << "the board folder was made";
  }
}

// A board a stop kept from its pass is named by the serial it was chosen
// by, though its pass never read it.
TEST(SerialRun, ABoardAStopKeptFromItsPassKeepsItsSerialInTheReport) {
  test::TTemporaryFolder folder("velmarin-serial-stop");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  MakeRackFolder(boards);
  test::TRunningProgram run(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate-dir=" + Quoted(boards) +
                            " --serial 0388 --serial 0017 --steps flashdata --report " + Quoted(report));
  ASSERT_TRUE(run.AwaitOutput("   loading flash program...")) << run.Output();
  run.SignalGroup(SIGINT);
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const json written = test::ReadJson(report);
  ASSERT_EQ(written["boards"].size(), 2u) << written.dump(1);
  EXPECT_EQ(written["boards"][0]["serial_number"], "0388") << written.dump(1);
  EXPECT_EQ(written["boards"][1]["place"], "1-3") << written.dump(1);
  EXPECT_EQ(written["boards"][1]["result"], "not started") << written.dump(1);
  EXPECT_EQ(written["boards"][1]["serial_number"], "0017") << written.dump(1);
}

}  // namespace
}  // namespace velmarin
