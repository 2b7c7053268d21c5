// --list --watch as a user runs it: the list, then one line per board plugged
// in or pulled out, in order, until Ctrl-C; on virtual boards in a board
// folder and on an emulated USB bus through real libusb.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/file_bytes.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;

using test::FileBytes;

std::vector<std::string> LinesFrom(const std::string& text, std::size_t from) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(from));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file taken out of the board folder is its board pulled out; put back, it
// is plugged in again and identified alone. Nothing is written to any board.
TEST(BoardPlugging, ListWatchFollowsTheBoardFolder) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    test::TTemporaryFolder folder("plugging");
    std::filesystem::create_directories(folder.Path);
    const fs::path boards = folder.Path / "boards";
    ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --simulate=mixed --simulate-dir '" +
                                   boards.string() + "' --virtual-time --board 0 --steps calibration")
                  .Status,
              0);
    std::vector<std::string> before;
    for (int n = 0; n < 4; ++n) before.push_back(FileBytes(boards / ("board" + std::to_string(n) + ".vboard")));

    test::TRunningProgram watch(std::string("'") + VELMARIN_CLI + "' --simulate-dir " + Quoted(boards) +
                             " --list --watch" + (json ? " --json" : ""));
    ASSERT_TRUE(watch.WaitFor(json ? "\"1-4\"" : "1-4  board 3")) << watch.Output();
    const std::size_t listed = watch.Output().size();
    fs::rename(boards / "board2.vboard", folder.Path / "away.vboard");
    ASSERT_TRUE(watch.WaitFor(json ? "\"removed\"" : "removed from 1-3", listed)) << watch.Output();
    fs::rename(folder.Path / "away.vboard", boards / "board2.vboard");
    ASSERT_TRUE(watch.WaitFor(json ? "\"plugged in\"" : "plugged in at 1-3", listed)) << watch.Output();
    watch.SignalGroup(SIGINT);
    EXPECT_EQ(watch.Wait(), 0) << watch.Output();

    const std::vector<std::string> changes = LinesFrom(watch.Output(), listed);
    ASSERT_EQ(changes.size(), 2u) << watch.Output();
    if (json) {
      const nlohmann::json list = nlohmann::json::parse(LinesFrom(watch.Output(), 0)[0]);
      ASSERT_EQ(list.size(), 4u);
      const nlohmann::json removed = nlohmann::json::parse(changes[0]);
      EXPECT_EQ(removed, (nlohmann::json{{"change", "removed"}, {"place", "1-3"}}));
      const nlohmann::json plugged = nlohmann::json::parse(changes[1]);
      EXPECT_EQ(plugged["change"], "plugged in");
      EXPECT_EQ(plugged["place"], "1-3");
      EXPECT_EQ(plugged["index"], 2);
      EXPECT_EQ(plugged["ident"], list[2]["ident"]);
      EXPECT_EQ(plugged["generation"], "CII");
    } else {
      EXPECT_EQ(changes[0], "removed from 1-3");
      const std::string row = LinesFrom(watch.Output(), 0)[2];  // 1-3 in the list
      EXPECT_EQ(changes[1], "plugged in at 1-3: " + row.substr(5));
    }
    for (int n = 0; n < 4; ++n) {
      EXPECT_TRUE(FileBytes(boards / ("board" + std::to_string(n) + ".vboard")) == before[static_cast<std::size_t>(n)])
          << "board" << n;
    }
  }
}

// A new file names a new place: a board plugged in there, at the end of the
// list. A file naming a place that has a board plugs nothing, and a person is
// told why.
TEST(BoardPlugging, ANewBoardFileIsANewBoard) {
  test::TTemporaryFolder folder("plugging");
    std::filesystem::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --simulate=two --simulate-dir '" +
                                 boards.string() + "' --virtual-time --board 0 --steps calibration")
                .Status,
            0);
  test::TRunningProgram watch(std::string("'") + VELMARIN_CLI + "' --simulate-dir " + Quoted(boards) + " --list --watch");
  ASSERT_TRUE(watch.WaitFor("1-2  board 1")) << watch.Output();
  const std::size_t listed = watch.Output().size();
  // A copy of board 1 moved to place 1-7; a second copy still naming 1-2.
  std::string copy = FileBytes(boards / "board1.vboard");
  const std::string twin = copy;
  copy.replace(copy.find("name 1-2\n"), 9, "name 1-7\n");
  std::ofstream(boards / "board5.vboard", std::ios::binary) << twin;
  std::ofstream(boards / "board2.vboard.new", std::ios::binary) << copy;
  fs::rename(boards / "board2.vboard.new", boards / "board2.vboard");
  ASSERT_TRUE(watch.WaitFor("plugged in at 1-7: board 2", listed)) << watch.Output();
  watch.SignalGroup(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  std::vector<std::string> lines = LinesFrom(watch.Output(), listed);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 2u) << watch.Output();
  EXPECT_EQ(lines[1], "velmarin-update: virtual board folder " + boards.string() +
                          ": board5.vboard is passed over: it names place 1-2, which the board of board1.vboard has");
}

// A watched folder that is not there yet holds no board: the list is empty
// and a person is told why; a board comes with its file, and the folder's
// boards go with the folder.
TEST(BoardPlugging, AWatchedFolderThatComesLaterBringsItsBoards) {
  test::TTemporaryFolder folder("plugging");
  std::filesystem::create_directories(folder.Path);
  const fs::path made = folder.Path / "made";
  ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --simulate=two --simulate-dir " + Quoted(made) +
                                 " --virtual-time --board 0 --steps calibration")
                .Status,
            0);
  const fs::path boards = folder.Path / "boards";
  test::TRunningProgram watch(std::string("'") + VELMARIN_CLI + "' --simulate-dir " + Quoted(boards) + " --list --watch");
  const std::string why = "velmarin-update: virtual board folder " + boards.string() +
                          " does not exist yet: each board is listed as its file comes\n";
  ASSERT_TRUE(watch.WaitFor(why)) << watch.Output();
  const std::size_t listed = watch.Output().size();
  fs::create_directories(boards);
  fs::copy_file(made / "board1.vboard", boards / "board0.new");
  fs::rename(boards / "board0.new", boards / "board0.vboard");
  ASSERT_TRUE(watch.WaitFor("plugged in at 1-2: board 0", listed)) << watch.Output();
  fs::remove_all(boards);
  ASSERT_TRUE(watch.WaitFor("removed from 1-2", listed)) << watch.Output();
  watch.SignalGroup(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  const std::vector<std::string> lines = LinesFrom(watch.Output(), listed);
  ASSERT_EQ(lines.size(), 2u) << watch.Output();
  EXPECT_EQ(lines[0].rfind("plugged in at 1-2: board 0  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "removed from 1-2");
  EXPECT_EQ(watch.Output().substr(0, why.size()), why) << "an empty list, then why";
  EXPECT_FALSE(fs::exists(boards));
}

#ifdef VELMARIN_EMULATOR
// Boards plugged into and pulled out of an emulated USB bus while the
// console program watches it through libusb.
TEST(BoardPlugging, ListWatchFollowsTheUsbBus) {
  test::TTemporaryFolder folder("plugging");
    std::filesystem::create_directories(folder.Path);
  test::TRunningProgram emulator(std::string("env TMPDIR='") + folder.Path.string() + "' '" + VELMARIN_EMULATOR +
                              "' --set mixed --unplugged 1-3 -- '" + VELMARIN_CLI + "' --list --watch");
  ASSERT_TRUE(emulator.WaitFor("1-4  board 2")) << emulator.Output();
  const std::size_t listed = emulator.Output().size();
  emulator.Send("plug 1-3");
  ASSERT_TRUE(emulator.WaitFor("plugged in at 1-3: board 2", listed)) << emulator.Output();
  emulator.Send("unplug 1-1");
  ASSERT_TRUE(emulator.WaitFor("removed from 1-1", listed)) << emulator.Output();
  emulator.Send("unplug 1-3");
  ASSERT_TRUE(emulator.WaitFor("removed from 1-3", listed)) << emulator.Output();
  emulator.SignalGroup(SIGINT);
  EXPECT_EQ(emulator.Wait(), 0) << emulator.Output();
  std::vector<std::string> changes;
  for (const std::string& line : LinesFrom(emulator.Output(), listed)) {
    if (line.rfind("velmarin-usb-emulator:", 0) != 0) changes.push_back(line);
  }
  ASSERT_EQ(changes.size(), 3u) << emulator.Output();
  EXPECT_EQ(changes[0].rfind("plugged in at 1-3: board 2  ", 0), 0u) << changes[0];
  EXPECT_EQ(changes[1], "removed from 1-1");
  EXPECT_EQ(changes[2], "removed from 1-3");
}

// An empty list is said why right after it, once, as --list says it (on
// Windows the same line says the board driver is missing); the watch goes on
// until stopped.
TEST(BoardPlugging, ListWatchSaysWhyTheListIsEmptyOnTheUsbBus) {
  test::TTemporaryFolder folder("plugging");
  std::filesystem::create_directories(folder.Path);
  test::TRunningProgram emulator(std::string("env TMPDIR='") + folder.Path.string() + "' '" + VELMARIN_EMULATOR +
                              "' --set none -- '" + VELMARIN_CLI + "' --list --watch");
  const std::string line = "velmarin-update: no board plugged in\n";
  const bool said = emulator.WaitFor(line);
  emulator.SignalGroup(SIGINT);
  EXPECT_TRUE(said) << emulator.Output();
  EXPECT_EQ(emulator.Wait(), 0) << emulator.Output();
  EXPECT_EQ(emulator.Output(), line);
}
#endif

}  // namespace
}  // namespace velmarin
