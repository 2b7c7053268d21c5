// Recordings of --list --watch while board files are taken out of the board
// folder and put back: the replay, with no folder at all, prints the same
// list and the same changes, ends by itself and says nothing else.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/file_bytes.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using test::Quoted;

fs::path MakeRack(const fs::path& folder, const char* set) {
  const fs::path boards = folder / "boards";
  EXPECT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --simulate=" + set + " --simulate-dir " +
                                 Quoted(boards) + " --virtual-time --board 0 --steps calibration")
                .Status,
            0);
  return boards;
}

// How the recorded watch ends: stopped as a user stops it, or killed, which
// leaves a recording without its end.
struct TWatchCase {
  const char* Name;
  bool Json;
  int Stop;  // the signal that ends the recorded watch
};

class ReplayOfAWatch : public ::testing::TestWithParam<TWatchCase> {};

TEST_P(ReplayOfAWatch, PrintsTheSameListAndChangesAndEnds) {
  const TWatchCase& c = GetParam();
  test::TTemporaryFolder folder("plugging-replay");
  fs::create_directories(folder.Path);
  const fs::path boards = MakeRack(folder.Path, "mixed");
  const fs::path recording = folder.Path / "watch.vrec";
  const std::string json = c.Json ? " --json" : "";

  test::TRunningProgram watch(std::string("'") + VELMARIN_CLI + "' --simulate-dir " + Quoted(boards) +
                           " --list --watch --record " + Quoted(recording) + json);
  ASSERT_TRUE(watch.WaitFor(c.Json ? "\"1-4\"" : "1-4  board 3")) << watch.Output();
  std::size_t seen = watch.Output().size();
  // Out and back, two at once, then one of them again.
  fs::rename(boards / "board2.vboard", folder.Path / "away2.vboard");
  ASSERT_TRUE(watch.WaitFor(c.Json ? "\"1-3\"" : "removed from 1-3", seen)) << watch.Output();
  seen = watch.Output().size();
  fs::rename(boards / "board0.vboard", folder.Path / "away0.vboard");
  fs::rename(folder.Path / "away2.vboard", boards / "board2.vboard");
  ASSERT_TRUE(watch.WaitFor(c.Json ? "\"1-3\"" : "plugged in at 1-3", seen)) << watch.Output();
  ASSERT_TRUE(watch.WaitFor(c.Json ? "\"1-1\"" : "removed from 1-1", seen)) << watch.Output();
  seen = watch.Output().size();
  fs::rename(folder.Path / "away0.vboard", boards / "board0.vboard");
  ASSERT_TRUE(watch.WaitFor(c.Json ? "\"1-1\"" : "plugged in at 1-1", seen)) << watch.Output();
  watch.SignalGroup(c.Stop);
  const int status = watch.Wait();
  const bool killed = c.Stop == SIGKILL;
  if (!killed) {
    EXPECT_EQ(status, 0) << watch.Output();
  }

  const test::TProgramRun replay =
      test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --list --watch --replay " + Quoted(recording) + json);
  if (!killed) {
    EXPECT_EQ(replay.Status, 0) << replay.Output;
    EXPECT_EQ(replay.Output, watch.Output());
    return;
  }
  // A recording cut off by the kill gives back what it holds: the lines up
  // to the cut, whole; or, where the cut fell inside an identification, those
  // lines and the note that the recording ends early.
  if (replay.Status == 3) {
    EXPECT_TRUE(replay.Printed("the recording ends early")) << replay.Output;
  } else {
    EXPECT_EQ(replay.Status, 0) << replay.Output;
    EXPECT_EQ(watch.Output().rfind(replay.Output, 0), 0u) << replay.Output << "\n--- recorded:\n" << watch.Output();
    EXPECT_TRUE(replay.Output.empty() || replay.Output.back() == '\n') << replay.Output;
  }
}

INSTANTIATE_TEST_SUITE_P(Watches, ReplayOfAWatch,
                         ::testing::Values(TWatchCase{"Text", false, SIGINT}, TWatchCase{"Json", true, SIGINT},
                                           TWatchCase{"Terminated", false, SIGTERM},
                                           TWatchCase{"TerminalClosed", true, SIGHUP},
                                           TWatchCase{"Killed", false, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A recording made before looks were recorded (a plain list) replayed as a
// watch: the list, and the end, with no change and no departure.
TEST(ReplayOfAWatch, ARecordingWithoutLooksGivesTheListAndEnds) {
  test::TTemporaryFolder folder("plugging-replay");
  fs::create_directories(folder.Path);
  const fs::path boards = MakeRack(folder.Path, "two");
  const fs::path recording = folder.Path / "list.vrec";
  const test::TProgramRun listed = test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --simulate-dir " +
                                                        Quoted(boards) + " --list --record " + Quoted(recording));
  ASSERT_EQ(listed.Status, 0) << listed.Output;
  const std::string text = test::FileBytes(recording);
  ASSERT_EQ(text.find("\npresent "), std::string::npos) << text;

  const test::TProgramRun replay =
      test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --list --watch --replay " + Quoted(recording));
  EXPECT_EQ(replay.Status, 0) << replay.Output;
  EXPECT_EQ(replay.Output, listed.Output);
}

// A watch replayed from a recording that goes on with a request the watch
// never makes, once its looks are given back: the departure is said, and
// the status says it.
TEST(ReplayOfAWatch, ARecordingThatGoesOnPastTheWatchIsADeparture) {
  test::TTemporaryFolder folder("plugging-replay");
  fs::create_directories(folder.Path);
  const fs::path recording = folder.Path / "list.vrec";
  std::ofstream(recording) << "velmarin-session 2\nprogram velmarin-update test\nfront unattended\nclock 1000000000\n"
                              "present 0 {36fc9e60-c465-11cf-8056-444553540000} 0\n"
                              "list 1 {36fc9e60-c465-11cf-8056-444553540000} ok 0 0\n"
                              "wait 2 5\nend 3\n";
  const test::TProgramRun replay =
      test::RunCommandLine(std::string("'") + VELMARIN_CLI + "' --list --watch --replay " + Quoted(recording));
  EXPECT_EQ(replay.Status, 3) << replay.Output;
  EXPECT_TRUE(replay.Printed("replay: the program ended before request 3 of 3: the recording expected a wait of 5 ms"))
      << replay.Output;
}

}  // namespace
}  // namespace velmarin
