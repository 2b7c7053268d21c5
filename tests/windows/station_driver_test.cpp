// The station on Windows: the board driver's interface list (the fake driver
// over virtual boards) tells which boards are plugged in and out, and each
// board that comes is updated by a run of the console updater of its own, as
// the station runs them. The runs update the boards of a board folder at the
// same places, since the fake driver lives in this test program only.
#include <gtest/gtest.h>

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
#include "modes/parallel_run.h"
#include "program/program_options.h"
#include "outputs/run_report.h"
#include "modes/station_run.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/board_memories.h"
#include "support/programs/console_run_windows.h"
#include "support/fakes/fake_windows_driver.h"
#include "support/rigs/sim_rig.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += static_cast<char>(c);  // the build folder's name is ASCII
  return narrow;
}

// A step of the story: done once the station has said `after` passes ended.
struct TTurn {
  std::size_t After;
  std::function<void()> Do;
};

// Boards plugged in and out of the driver while the station watches: 1-1 and
// 1-3 there at the start, 1-2 plugged in once both are updated, 1-1 pulled
// out and plugged in again. 1-3 stays in and is updated once; 1-4 never comes.
TEST(WindowsStation, UpdatesEachOfTheDriversBoardsOncePerPlugging) {
  test::TTemporaryFolder folder("velmarin-station-driver");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  test::TConsoleRun made(L"--simulate=rack --simulate-dir=" + test::Quoted(boards) + L" --place 9-9", false);
  ASSERT_EQ(made.Wait(), 1) << "no board at 9-9; the folder made from the set: " << made.Output();
  test::TTemporaryFolder reference("velmarin-station-driver-reference");
  test::TConsoleRun alone(L"--simulate=rack --simulate-dir=" + test::Quoted(reference.Path) +
                              L" --virtual-time --board all --steps flashdata",
                          false);
  ASSERT_EQ(alone.Wait(), 0) << alone.Output();

  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("rack"));
  rig.Bus.Unplug("1-2");
  rig.Bus.Unplug("1-4");
  TBoardChanges changes(rig.Platform.Devices);
  const std::unique_ptr<TStationWatch> watch = WatchBoardChanges(changes);

  const TProgramOptions options = ParseProgramOptions(
      {"--station", "--simulate-dir=" + boards.string(), "--virtual-time", "--steps=flashdata"}, TProgramKind::Console);
  ASSERT_EQ(options.Error, "");
  std::ostringstream out;
  std::ostringstream errors;
  auto ended = [&] { return test::Occurrences(out.str(), "] updated\n") + test::Occurrences(out.str(), "] failed"); };
  std::vector<TTurn> story{{2, [&] { rig.Bus.Plug("1-2"); }},
                           {3, [&] { rig.Bus.Unplug("1-1"); }},
                           {3, [&] { rig.Bus.Plug("1-1"); }}};
  std::size_t next = 0;
  bool stop = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  TStationMachine machine;
  machine.StopRequested = [&] { return stop; };
  machine.NowMs = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  // Between two looks: the story's next step, once its time has come; a stop
  // once the last board's pass has ended.
  machine.Pause = [&](std::uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (next < story.size() && ended() >= story[next].After) {
      story[next++].Do();
    } else if (next == story.size() && ended() >= 4) {
      stop = true;
    }
    if (std::chrono::steady_clock::now() > giveUp) stop = true;
  };
  TParallelReport report;
  const int status = RunStation({options, Narrow(test::ConsoleProgram()), false}, *watch, machine, out, errors, &report);
  const std::string output = out.str();
  EXPECT_EQ(status, 0) << output << errors.str();
  EXPECT_EQ(next, story.size()) << output;
  EXPECT_EQ(test::Occurrences(output, "[1-1] updated\n"), 2u) << output;
  EXPECT_EQ(test::Occurrences(output, "[1-2] updated\n"), 1u) << output;
  EXPECT_EQ(test::Occurrences(output, "[1-3] updated\n"), 1u) << "a board left in is updated once: " << output;
  EXPECT_EQ(output.find("[1-4]"), std::string::npos) << output;
  EXPECT_NE(output.find("4 boards: 4 updated, 0 failed"), std::string::npos) << output;
  const nlohmann::json value = report.Value(status, {});
  ASSERT_TRUE(value["boards"].is_array());
  EXPECT_EQ(value["boards"].size(), 4u) << value.dump(1);
  // The boards as updated alone; the one that never came untouched.
  for (int n = 0; n < 3; ++n) {
    const std::string file = "board" + std::to_string(n) + ".vboard";
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(reference.Path / file)) << file;
  }
  EXPECT_FALSE(test::LoadMemories(boards / "board3.vboard") == test::LoadMemories(reference.Path / "board3.vboard"));
  // Watching opened no board of the driver's.
  for (sim::TVirtualBoard* board : rig.Bus.Boards()) EXPECT_EQ(board->OpensTried, 0) << board->Name();
}

}  // namespace
}  // namespace velmarin
