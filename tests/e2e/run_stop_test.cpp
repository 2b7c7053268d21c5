// Stopping a run from outside: Ctrl-C, a closed terminal and SIGTERM never cut
// a board's pass short; no board's pass begins after them; the run still
// ends with its report, its recording and the boards it finished. A parent
// killed outright leaves nothing behind once its boards' runs have ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "support/rigs/board_memories.h"
#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/programs/program_run.h"
#include "support/report_json.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kStopSaid = "velmarin-update: stopping after the board(s) being written; no further board is started";

using test::ReadJson;

using test::Quoted;

using test::Occurrences;

// Whether a process runs whose command line names text (a run that is no
// child of this test, such as a board's run of a killed parent).
bool SomeProcessNames(const std::string& text) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string line = test::FileBytes(entry.path() / "cmdline");
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The rack updated without a stop, on the virtual clock: each board as its
// update leaves it.
const fs::path& UpdatedRack() {
  static test::TTemporaryFolder folder("velmarin-stop-reference");
  static const bool made = [] {
    const test::TProgramRun run = test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(folder.Path) +
                                                   " --virtual-time --unattended --board all --steps flashdata");
    EXPECT_EQ(run.Status, 0) << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

// The rack as the set makes it: a run that finds no board at its place
// writes the new folder and nothing else.
const fs::path& UntouchedRack() {
  static test::TTemporaryFolder folder("velmarin-stop-untouched");
  static const bool made = [] {
    const test::TProgramRun run =
        test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(folder.Path) + " --unattended --place 9-9");
    EXPECT_EQ(run.Status, 1) << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

struct TStopCase {
  const char* Name;
  const char* Program;  // the program and what makes it unattended
  int Signal;
  const char* Boards;  // how the run chooses its boards
};

// A run one board after the other, stopped once the first board's pass has
// begun (twice, as an impatient user presses Ctrl-C twice): that board ends
// updated, the others are named as not started and left as they were.
class StoppedSequentialRun : public testing::TestWithParam<TStopCase> {};

TEST_P(StoppedSequentialRun, FinishesTheBoardBeingWrittenAndStartsNoOther) {
  const TStopCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-stop-sequential");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  const fs::path recording = folder.Path / "run.vrec";
  // On the real clock: the 3 s after the loader leave time to stop.
  test::TRunningProgram run(std::string("QT_QPA_PLATFORM=offscreen ") + c.Program + " --simulate=rack --simulate-dir=" +
                            Quoted(boards) + " " + c.Boards + " --steps flashdata --report " + Quoted(report) +
                            " --record " + Quoted(recording));
  ASSERT_TRUE(run.AwaitOutput("   loading flash program...")) << run.Output();
  run.SignalGroup(c.Signal);
  ASSERT_TRUE(run.AwaitOutput(kStopSaid)) << run.Output();
  run.SignalGroup(c.Signal);
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::string output = run.Output();
  EXPECT_EQ(Occurrences(output, kStopSaid), 1u) << output;
  EXPECT_EQ(Occurrences(output, "   loading flash program..."), 1u) << output;
  EXPECT_EQ(Occurrences(output, "Update successfully ended"), 1u) << output;
  for (const char* board : {"1", "2", "3"}) {
    EXPECT_NE(output.find(std::string("   board ") + board + " not started: the run was stopped\n"), std::string::npos)
        << output;
  }
  EXPECT_NE(output.find("   the run was stopped\n*** Finished ***\n"), std::string::npos) << output;

  const json written = ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << "the report is whole";
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 4u) << written.dump(1);
  const char* places[] = {"1-1", "1-2", "1-3", "1-4"};
  for (int n = 0; n < 4; ++n) {
    const json& board = written["boards"][static_cast<std::size_t>(n)];
    EXPECT_EQ(board["index"], n);
    EXPECT_EQ(board["result"], n == 0 ? "ok" : "not started") << n;
    if (n > 0 || !board["place"].is_null()) {
      EXPECT_EQ(board["place"], places[n]) << n;
    }
  }
  // The recording is complete: its last line says so.
  EXPECT_TRUE(test::RunCommandLine("gzip -dcf " + Quoted(recording) + " | tail -n 1").Output.starts_with("end "));

  EXPECT_TRUE(test::LoadMemories(boards / "board0.vboard") == test::LoadMemories(UpdatedRack() / "board0.vboard"))
      << "the board being written is finished";
  for (const char* file : {"board1.vboard", "board2.vboard", "board3.vboard"}) {
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(UntouchedRack() / file)) << file;
  }
}

const std::string kWindowProgram = std::string("'") + VELMARIN_PROGRAM + "' --unattended";
const std::string kConsoleProgram = std::string("'") + VELMARIN_CONSOLE_PROGRAM + "'";

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedSequentialRun,
    testing::Values(TStopCase{"WindowProgramInterrupt", kWindowProgram.c_str(), SIGINT, "--board all"},
                    TStopCase{"WindowProgramHangup", kWindowProgram.c_str(), SIGHUP, "--board all"},
                    TStopCase{"WindowProgramTerminate", kWindowProgram.c_str(), SIGTERM, "--board all"},
                    TStopCase{"ConsoleUpdaterInterrupt", kConsoleProgram.c_str(), SIGINT, "--board all"},
                    TStopCase{"ConsoleUpdaterHangup", kConsoleProgram.c_str(), SIGHUP, "--board all"},
                    TStopCase{"ConsoleUpdaterTerminate", kConsoleProgram.c_str(), SIGTERM, "--board all"},
                    TStopCase{"PlacesInterrupt", kConsoleProgram.c_str(), SIGINT,
                              "--place 1-1 --place 1-2 --place 1-3 --place 1-4"},
                    TStopCase{"PlacesHangup", kWindowProgram.c_str(), SIGHUP,
                              "--place 1-1 --place 1-2 --place 1-3 --place 1-4"}),
    [](const testing::TestParamInfo<TStopCase>& info) { return info.param.Name; });

// The boards' runs of a parallel update do not see the terminal's signals:
// the parent passes the stop on, follows their lines to their end, and every
// board whose pass had begun ends as an undisturbed run leaves it.
class StoppedParallelRun : public testing::TestWithParam<TStopCase> {};

TEST_P(StoppedParallelRun, FinishesEveryBoardBeingWritten) {
  const TStopCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-stop-parallel");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  test::TRunningProgram run(std::string("QT_QPA_PLATFORM=offscreen ") + c.Program + " --simulate=rack --simulate-dir=" +
                            Quoted(boards) + " --board all --parallel --steps flashdata --report " + Quoted(report));
  ASSERT_TRUE(run.AwaitOutput("]    loading flash program...", 4)) << run.Output();
  run.SignalGroup(c.Signal);
  ASSERT_TRUE(run.AwaitOutput(kStopSaid)) << run.Output();
  run.SignalGroup(c.Signal);
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::string output = run.Output();
  EXPECT_TRUE(output.ends_with("4 boards: 4 updated; the run was stopped\n")) << output;
  EXPECT_EQ(Occurrences(output, "] Update successfully ended"), 4u) << output;
  EXPECT_EQ(output.find("crashed or was killed"), std::string::npos) << output;

  const json written = ReadJson(report);
  ASSERT_FALSE(written.is_discarded());
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 4u);
  const char* places[] = {"1-1", "1-2", "1-3", "1-4"};
  for (int n = 0; n < 4; ++n) {
    const json& board = written["boards"][static_cast<std::size_t>(n)];
    EXPECT_EQ(board["index"], n);
    EXPECT_EQ(board["place"], places[n]);
    EXPECT_EQ(board["result"], "ok");
  }
  for (const char* file : {"board0.vboard", "board1.vboard", "board2.vboard", "board3.vboard"}) {
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(UpdatedRack() / file)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedParallelRun,
                         testing::Values(TStopCase{"WindowProgramInterrupt", kWindowProgram.c_str(), SIGINT, ""},
                                         TStopCase{"ConsoleUpdaterHangup", kConsoleProgram.c_str(), SIGHUP, ""},
                                         TStopCase{"ConsoleUpdaterTerminate", kConsoleProgram.c_str(), SIGTERM, ""}),
                         [](const testing::TestParamInfo<TStopCase>& info) { return info.param.Name; });

// A stop while the boards' runs are still scanning: each board is either
// updated or not started, never between, and the summary and the report say
// which.
TEST(StoppedParallelRun, ABoardIsUpdatedOrNotStartedNeverBetween) {
  test::TTemporaryFolder folder("velmarin-stop-early");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  test::TRunningProgram run(kConsoleProgram + " --simulate=rack --simulate-dir=" + Quoted(boards) +
                            " --board all --parallel --steps flashdata --report " + Quoted(report));
  ASSERT_TRUE(run.AwaitOutput("[1-1] Found board 0 at 1-1...")) << run.Output();
  run.SignalGroup(SIGINT);
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::string output = run.Output();
  const json written = ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << output;
  ASSERT_EQ(written["boards"].size(), 4u);
  int updated = 0;
  for (std::size_t n = 0; n < 4; ++n) {
    const json& board = written["boards"][n];
    const std::string file = "board" + std::to_string(n) + ".vboard";
    ASSERT_TRUE(board["result"] == "ok" || board["result"] == "not started") << board.dump(1);
    const bool ok = board["result"] == "ok";
    updated += ok ? 1 : 0;
    const fs::path& expected = ok ? UpdatedRack() : UntouchedRack();
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(expected / file)) << file;
  }
  EXPECT_NE(output.find("4 boards: " + std::to_string(updated) + " updated"), std::string::npos) << output;
  EXPECT_TRUE(output.ends_with("; the run was stopped\n")) << output;
  EXPECT_EQ(output.find("failed ("), std::string::npos) << output;
}

// The parent killed outright (SIGKILL, which nothing can catch): the boards'
// runs go on to their end, and once they have ended nothing of the run is
// left in the temporary folder.
TEST(KilledParallelRun, LeavesTheBoardsUpdatedAndNothingBehind) {
  test::TTemporaryFolder folder("velmarin-killed-parent");
  const fs::path temporary = folder.Path / "tmp";
  const fs::path boards = folder.Path / "boards";
  fs::create_directories(temporary);
  test::TRunningProgram run("TMPDIR=" + Quoted(temporary) + " " + kConsoleProgram + " --simulate=rack --simulate-dir=" +
                            Quoted(boards) + " --board all --parallel --steps flashdata --report " +
                            Quoted(folder.Path / "run.json"));
  ASSERT_TRUE(run.AwaitOutput("]    loading flash program...", 4)) << run.Output();
  run.Signal(SIGKILL);
  run.Wait();
  // The boards' runs, in sessions of their own, end by themselves.
  while (SomeProcessNames("--simulate-dir=" + boards.string())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::is_empty(temporary)) << "left in the temporary folder: " << fs::directory_iterator(temporary)->path();
  for (const char* file : {"board0.vboard", "board1.vboard", "board2.vboard", "board3.vboard"}) {
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(UpdatedRack() / file)) << file;
  }
  // Nothing but the boards: no temporary board file either.
  EXPECT_EQ(std::distance(fs::directory_iterator(boards), fs::directory_iterator()), 4);
}

}  // namespace
}  // namespace velmarin
