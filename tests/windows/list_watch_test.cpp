// --list --watch on Windows: the board driver's interface list, played by
// the fake driver over virtual boards, followed while boards appear and
// vanish (between two looks the test pulls boards out or plugs them in, as a
// user at the machine does); and the console updater itself watching a board
// folder until Ctrl-C in its console.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/board_changes.h"
#include "modes/list_watch.h"
#include "sim/sets/board_sets.h"
#include "support/programs/console_run_windows.h"
#include "support/fakes/fake_windows_driver.h"
#include "support/file_bytes.h"
#include "support/rigs/sim_rig.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const testing::Environment* const kSharedConsole =
    testing::AddGlobalTestEnvironment(new test::TSharedConsole);

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The watch as the console updater runs it, with one step of the user's
// between each look and the next; it stops when the steps are done (and a
// last look has been made after the last one).
std::string Watch(test::TSimRig& rig, bool json, std::vector<std::function<void()>> steps) {
  TBoardChanges changes(rig.Platform.Devices);
  std::ostringstream out;
  std::size_t next = 0;
  WatchBoardList(rig.Link, changes, json, out, [&] {
    if (next == steps.size()) return false;
    steps[next++]();
    return true;
  });
  return out.str();
}

// Four boards of three generations: one pulled out, plugged back in, another
// pulled out, and two looks where nothing happens. Each change is one line,
// in the order it was made; the board plugged back in is the board it was.
TEST(WindowsListWatch, FollowsTheDriversBoardsAsTheyComeAndGo) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    test::TSimRig rig;
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("mixed"));
    std::vector<sim::TVirtualBoard*> boards = rig.Bus.Boards();
    ASSERT_EQ(boards.size(), 4u);
    const std::string output = Watch(rig, json,
                                     {[&] {},
                                      [&] { rig.Bus.Unplug(boards[2]->Name()); },
                                      [&] {},
                                      [&] { rig.Bus.Plug(boards[2]->Name()); },
                                      [&] { rig.Bus.Unplug(boards[0]->Name()); },
                                      [&] {}});
    const std::vector<std::string> lines = Lines(output);
    if (json) {
      ASSERT_EQ(lines.size(), 4u) << output;
      const nlohmann::json list = nlohmann::json::parse(lines[0]);
      ASSERT_EQ(list.size(), 4u) << output;
      const std::string third = list[2]["place"];
      EXPECT_EQ(nlohmann::json::parse(lines[1]), (nlohmann::json{{"change", "removed"}, {"place", third}}));
      nlohmann::json back = nlohmann::json::parse(lines[2]);
      EXPECT_EQ(back["change"], "plugged in");
      back.erase("change");
      EXPECT_EQ(back, list[2]) << "the board plugged back in is listed as it was";
      EXPECT_EQ(nlohmann::json::parse(lines[3]), (nlohmann::json{{"change", "removed"}, {"place", list[0]["place"]}}));
    } else {
      ASSERT_EQ(lines.size(), 7u) << output;
      const std::string third = lines[2].substr(0, lines[2].find("  "));
      const std::string first = lines[0].substr(0, lines[0].find("  "));
      EXPECT_FALSE(third.empty());
      EXPECT_EQ(lines[4], "removed from " + third);
      EXPECT_EQ(lines[5], "plugged in at " + third + ": " + lines[2].substr(third.size() + 2));
      EXPECT_EQ(lines[6], "removed from " + first);
    }
    // The interface Windows keeps for a board plugged in once, and not now,
    // is no board that came.
    EXPECT_EQ(output.find(DevicePlace(test::kUnpluggedBoardPath)), std::string::npos) << output;
  }
}

// Watching opens no board: after the list, only the board that arrives is
// opened, to be identified under the index it has among the boards that
// open, and closed again.
TEST(WindowsListWatch, OpensOnlyTheBoardThatArrives) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("mixed"));
  std::vector<sim::TVirtualBoard*> boards = rig.Bus.Boards();
  rig.Bus.Unplug(boards[1]->Name());
  std::vector<int> opensAfterList;
  const std::string output = Watch(rig, false,
                                   {[&] {
                                      for (sim::TVirtualBoard* board : boards) opensAfterList.push_back(board->OpensTried);
                                      rig.Bus.Plug(boards[1]->Name());
                                    },
                                    [&] { rig.Bus.Unplug(boards[3]->Name()); }, [&] {}});
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 5u) << output;
  EXPECT_EQ(lines[3].rfind("plugged in at ", 0), 0u) << output;
  EXPECT_NE(lines[3].find(": board 1  "), std::string::npos) << "its index among the boards that open: " << output;
  EXPECT_EQ(lines[4].rfind("removed from ", 0), 0u) << output;
  ASSERT_EQ(opensAfterList.size(), 4u);
  for (std::size_t n : {0u, 2u, 3u}) {
    EXPECT_EQ(boards[n]->OpensTried, opensAfterList[n]) << "board " << n << " was opened while watched";
  }
  EXPECT_GT(boards[1]->OpensTried, opensAfterList[1]);
  for (sim::TVirtualBoard* board : boards) EXPECT_EQ(board->OpenHandle, kNoDevice) << board->Name();
}

using test::FileBytes;

// A board file moved as a user moves it; Windows refuses it for a moment
// while the watching program reads the file.
void Move(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::rename(from, to, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  FAIL() << "cannot move " << from << " to " << to << ": " << error.message();
}

// The console updater itself on a board folder: a file taken out is its
// board pulled out, put back it is the board plugged in again. Ctrl-C in the
// console ends the watch with status 0, saying nothing of boards being
// written, and no board file is changed.
TEST(WindowsListWatch, TheConsoleUpdaterFollowsABoardFolderUntilCtrlC) {
  test::TTemporaryFolder folder("velmarin-list-watch");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  test::TConsoleRun made(L"--simulate=mixed --simulate-dir=" + test::Quoted(boards) + L" --place 9-9", false);
  ASSERT_EQ(made.Wait(), 1) << "no board at 9-9; the folder made from the set: " << made.Output();
  std::vector<std::string> before;
  for (int n = 0; n < 4; ++n) before.push_back(FileBytes(boards / ("board" + std::to_string(n) + ".vboard")));

  test::TConsoleRun watch(L"--simulate-dir=" + test::Quoted(boards) + L" --list --watch", false);
  ASSERT_TRUE(watch.Started()) << "error " << GetLastError();
  ASSERT_TRUE(watch.AwaitOutput("\n1-4  board")) << watch.Output();
  Move(boards / "board2.vboard", folder.Path / "away.vboard");
  ASSERT_TRUE(watch.AwaitOutput("removed from 1-3\n")) << watch.Output();
  Move(folder.Path / "away.vboard", boards / "board2.vboard");
  ASSERT_TRUE(watch.AwaitOutput("plugged in at 1-3: ")) << watch.Output();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
  EXPECT_EQ(watch.Wait(), 0) << watch.Output();

  const std::string output = watch.Output();
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 6u) << "the list of four, then the two changes: " << output;
  EXPECT_EQ(lines[3].rfind("1-4  board ", 0), 0u) << output;
  EXPECT_EQ(lines[4], "removed from 1-3");
  EXPECT_EQ(lines[5], "plugged in at 1-3: " + lines[2].substr(5)) << "the board as it was listed";
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(FileBytes(boards / ("board" + std::to_string(n) + ".vboard")) == before[static_cast<std::size_t>(n)])
        << "board" << n;
  }
}

}  // namespace
}  // namespace velmarin
