// A board folder shared by programs running at the same time: each writes
// back only the boards it wrote to, --list writes nothing, and no program
// undoes what another wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files/folder_hold.h"
#include "support/rigs/board_memories.h"
#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/programs/this_process.h"
#include "support/temporary_folder.h"
#include "support/rack_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using test::Quoted;

using test::FileBytes;

// Each board updated alone, on the virtual clock.
fs::path UpdatedAlone(const fs::path& folder, const std::string& steps) {
  const test::TProgramRun run = test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(folder) +
                                                 " --virtual-time --unattended --board all --steps " + steps);
  EXPECT_EQ(run.Status, 0) << run.Output;
  return folder;
}

TEST(BoardFolder, ListingWritesNothing) {
  test::TTemporaryFolder folder("velmarin-folder-list");
  test::MakeRackFolder(folder.Path);
  std::vector<std::pair<fs::path, fs::file_time_type>> before;
  for (const auto& entry : fs::directory_iterator(folder.Path)) before.emplace_back(entry.path(), entry.last_write_time());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a write would show in the time stamps
  for (const char* options : {"--list", "--list --json"}) {
    const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) + " " + options);
    EXPECT_EQ(list.Status, 0) << list.Output;
    EXPECT_TRUE(list.Printed("1-4")) << list.Output;
  }
  std::size_t files = 0;
  for (const auto& [path, time] : before) {
    EXPECT_EQ(fs::last_write_time(path), time) << path;
    ++files;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), static_cast<long>(files));
  // A folder that is not there yet is not made.
  const test::TProgramRun fresh = test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(folder.Path / "new") + " --list");
  EXPECT_EQ(fresh.Status, 0) << fresh.Output;
  EXPECT_TRUE(fresh.Printed("1-4")) << fresh.Output;
  EXPECT_FALSE(fs::exists(folder.Path / "new"));
}

// While a run works on board 0, another program replaces the file of board 2:
// the run writes back board 0 only, and board 2 stays as the other left it.
TEST(BoardFolder, ARunWritesBackOnlyTheBoardsItWroteTo) {
  test::TTemporaryFolder folder("velmarin-folder-own");
  test::MakeRackFolder(folder.Path);
  const std::string board3 = FileBytes(folder.Path / "board3.vboard");
  test::TRunningProgram run(std::string("'") + VELMARIN_PROGRAM + "' --simulate-dir=" + Quoted(folder.Path) +
                            " --unattended --board 0 --steps flashdata");
  ASSERT_TRUE(run.AwaitOutput("   loading flash program...")) << run.Output();
  std::ofstream(folder.Path / "other.new", std::ios::binary) << board3;
  fs::rename(folder.Path / "other.new", folder.Path / "board2.vboard");
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_TRUE(FileBytes(folder.Path / "board2.vboard") == board3) << "board 2 was written back";
  EXPECT_FALSE(FileBytes(folder.Path / "board0.vboard") == FileBytes(folder.Path / "board1.vboard"));
}

// A board file taken out of a folder is that board pulled out: the folder is
// a bus with fewer boards, listed and updated as such, and each board goes
// back into the file it came from.
TEST(BoardFolder, ABoardFileTakenOutIsABoardPulledOut) {
  test::TTemporaryFolder folder("velmarin-folder-gap");
  test::TTemporaryFolder reference("velmarin-folder-gap-reference");
  test::MakeRackFolder(folder.Path);
  UpdatedAlone(reference.Path, "flashdata");
  fs::remove(folder.Path / "board1.vboard");
  const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) + " --list");
  EXPECT_EQ(list.Status, 0) << list.Output;
  for (const char* row : {"1-1  board 0", "1-3  board 1", "1-4  board 2"}) EXPECT_TRUE(list.Printed(row)) << list.Output;
  EXPECT_FALSE(list.Printed("1-2")) << list.Output;
  const test::TProgramRun run = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) +
                                                 " --virtual-time --unattended --board all --steps flashdata");
  EXPECT_EQ(run.Status, 0) << run.Output;
  for (const char* file : {"board0.vboard", "board2.vboard", "board3.vboard"}) {
    EXPECT_TRUE(test::LoadMemories(folder.Path / file) == test::LoadMemories(reference.Path / file)) << file;
  }
  EXPECT_FALSE(fs::exists(folder.Path / "board1.vboard")) << "a file made for the board pulled out";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 3);
}

// A board another program has open is not opened, as the board driver opens a
// board for one program at a time: a list says it is held, a run on it fails
// without touching it, and once let go it is updated.
TEST(BoardFolder, ABoardAnotherProgramHasIsHeldFromThisOne) {
  test::TTemporaryFolder folder("velmarin-folder-held");
  test::MakeRackFolder(folder.Path);
  const std::string before = FileBytes(folder.Path / "board1.vboard");
  THoldResult result = THoldResult::Failed;
  std::unique_ptr<TFolderHold> hold = HoldInFolder(folder.Path.string(), 1, result);
  ASSERT_EQ(result, THoldResult::Held);
  const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) + " --list");
  EXPECT_EQ(list.Status, 0) << list.Output;
  EXPECT_TRUE(list.Printed("held by another program (32)")) << list.Output;
  const std::string place = "--simulate-dir=" + Quoted(folder.Path) + " --virtual-time --unattended --place 1-2 --steps flashdata";
  const test::TProgramRun refused = test::RunProgram(place);
  EXPECT_EQ(refused.Status, 1) << refused.Output;
  EXPECT_TRUE(refused.Printed("velmarin-update: the board at place 1-2 is held by another program (32)"))
      << refused.Output;
  EXPECT_EQ(test::Occurrences(refused.Output, "held by another program (32)"), 1u) << refused.Output;
  EXPECT_TRUE(FileBytes(folder.Path / "board1.vboard") == before);
  hold.reset();
  const test::TProgramRun run = test::RunProgram(place);
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_FALSE(FileBytes(folder.Path / "board1.vboard") == before);
}

// A board another program holds keeps its index: the scan lists it as held
// at its place, every other board under the index of its position, and a run
// on an index writes the board the scan found there, or none.
struct THeldIndexCase {
  const char* Name;
  const char* Board;  // --board
  int Status;
  int Written;  // the board file written; -1: none; -2: every one but the held board's
  const char* Said;  // a line the run says
};

class HeldBoardIndex : public testing::TestWithParam<THeldIndexCase> {};

TEST_P(HeldBoardIndex, TheScanKeepsEachBoardAtItsIndex) {
  const THeldIndexCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-folder-held-index");
  test::MakeRackFolder(folder.Path);
  std::vector<std::string> before;
  for (int n = 0; n < 4; ++n) before.push_back(FileBytes(folder.Path / ("board" + std::to_string(n) + ".vboard")));
  THoldResult result = THoldResult::Failed;
  const std::unique_ptr<TFolderHold> hold = HoldInFolder(folder.Path.string(), 0, result);
  ASSERT_EQ(result, THoldResult::Held);
  const test::TProgramRun run = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) +
                                                 " --virtual-time --unattended --steps flashdata --board " + c.Board);
  EXPECT_EQ(run.Status, c.Status) << run.Output;
  EXPECT_TRUE(run.Printed("Board 0 at 1-1 is held by another program (32)\nFound board 1...\nFound board 2...\n"
                          "Found board 3...\n"))
      << run.Output;
  EXPECT_TRUE(run.Printed(c.Said)) << run.Output;
  for (int n = 0; n < 4; ++n) {
    const std::string file = "board" + std::to_string(n) + ".vboard";
    // Flashdata leaves the DA board of the rack (board 2) as it was.
    if (c.Written == -2 && n == 2) continue;
    const bool written = c.Written == -2 ? n != 0 : n == c.Written;
    EXPECT_EQ(FileBytes(folder.Path / file) == before[static_cast<std::size_t>(n)], !written) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folder, HeldBoardIndex,
    testing::Values(THeldIndexCase{"TheNextIndexIsTheNextBoard", "1", 0, 1, "Update successfully ended"},
                    THeldIndexCase{"TheLastIndexIsTheLastBoard", "3", 0, 3, "Update successfully ended"},
                    THeldIndexCase{"TheHeldIndexIsNoOtherBoard", "0", 1, -1,
                                   "   board 0 is held by another program (32)\n"},
                    // Not passed over as an empty index is: its pass fails.
                    THeldIndexCase{"EveryBoardFailsTheHeldOne", "all", 1, -2,
                                   "board 0 is held by another program (32)\n   the update of board 0 failed\n"}),
    [](const testing::TestParamInfo<THeldIndexCase>& info) { return info.param.Name; });

// A pass holds its board from its preparation to its end, between its opens
// too (the 3 s after the loader, between the steps): a list and a second run
// on that board meanwhile find it held, and the pass ends undisturbed.
TEST(BoardFolder, APassHoldsItsBoardFromItsPreparationToItsEnd) {
  test::TTemporaryFolder folder("velmarin-folder-pass");
  test::TTemporaryFolder reference("velmarin-folder-pass-reference");
  test::MakeRackFolder(folder.Path);
  UpdatedAlone(reference.Path, "flashdata");
  test::TRunningProgram pass(std::string("'") + VELMARIN_PROGRAM + "' --simulate-dir=" + Quoted(folder.Path) +
                             " --unattended --place 1-2 --steps flashdata");
  // The loader is in and the board closed for the wait that follows it.
  ASSERT_TRUE(pass.AwaitOutput("   ...finished with ")) << pass.Output();
  const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) + " --list");
  const test::TProgramRun second = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) +
                                                    " --unattended --virtual-time --place 1-2 --steps calibration");
  EXPECT_EQ(pass.Wait(), 0) << pass.Output();
  EXPECT_TRUE(list.Printed("1-2  board 1  held by another program (32)")) << list.Output;
  EXPECT_EQ(second.Status, 1) << second.Output;
  EXPECT_TRUE(second.Printed("the board at place 1-2 is held by another program (32)")) << second.Output;
  EXPECT_TRUE(test::LoadMemories(folder.Path / "board1.vboard") == test::LoadMemories(reference.Path / "board1.vboard"));
}

// A board file taken out of the folder while its board's pass runs is that
// board pulled out in the middle of the pass: the pass fails, and the board
// is not written back into the folder.
TEST(BoardFolder, ABoardFileTakenOutDuringThePassFailsIt) {
  test::TTemporaryFolder folder("velmarin-folder-pulled");
  test::MakeRackFolder(folder.Path);
  test::TRunningProgram pass(std::string("'") + VELMARIN_PROGRAM + "' --simulate-dir=" + Quoted(folder.Path) +
                             " --unattended --place 1-2 --steps rpd");
  ASSERT_TRUE(pass.AwaitOutput("*** Update RPD ***")) << pass.Output();
  fs::rename(folder.Path / "board1.vboard", folder.Path / "away");
  EXPECT_EQ(pass.Wait(), 1) << pass.Output();
  EXPECT_FALSE(pass.Output().find("Update successfully ended") != std::string::npos) << pass.Output();
  EXPECT_FALSE(fs::exists(folder.Path / "board1.vboard")) << "written back: " << pass.Output();
}

// A hold ends with its program however it ends: a run killed in the middle
// of its pass leaves no hold, and the next program opens the board at once.
TEST(BoardFolder, AKilledRunLeavesNoHoldBehind) {
  test::TTemporaryFolder folder("velmarin-folder-killed");
  test::MakeRackFolder(folder.Path);
  test::TRunningProgram run(std::string("'") + VELMARIN_PROGRAM + "' --simulate-dir=" + Quoted(folder.Path) +
                            " --unattended --place 1-2 --steps rpd");
  ASSERT_TRUE(run.AwaitOutput("*** Update RPD ***")) << run.Output();
  run.Signal(SIGKILL);
  run.Wait();
  const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) + " --list");
  EXPECT_EQ(list.Status, 0) << list.Output;
  EXPECT_TRUE(list.Printed("1-2  board 1  ")) << list.Output;
  EXPECT_FALSE(list.Printed("held by another program")) << list.Output;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 4) << "nothing left behind";
}

// A program killed in the middle of a board file's save leaves its temporary
// file (board0.vboard.new-PID-N): the next program that opens the folder
// takes it away once its program no longer runs, and never reads it as a
// board. One of a program still running (this test's own) stays.
TEST(BoardFolder, ASaveLeftByAProgramThatNoLongerRunsIsTakenAway) {
  test::TTemporaryFolder folder("velmarin-folder-stale");
  test::MakeRackFolder(folder.Path);
  // A whole board at a place of its own, as a save about to be put in place holds it.
  std::string board = FileBytes(folder.Path / "board3.vboard");
  board.replace(board.find("\nname 1-4\n"), 10, "\nname 1-7\n");
  // The shell's id once it has ended: a program that no longer runs.
  const test::TProgramRun shell = test::RunCommandLine("echo $$");
  const std::string ended = shell.Output.substr(0, shell.Output.find('\n'));
  ASSERT_FALSE(ended.empty());
  const std::string running = std::to_string(test::ThisProcessId());
  const std::vector<std::string> stale = {"board0.vboard.new-" + ended, "board2.vboard.new-" + ended + "-4021"};
  const std::vector<std::string> kept = {"board0.vboard.new-" + running, "board1.vboard.new-" + running + "-77"};
  for (const std::string& name : stale) std::ofstream(folder.Path / name, std::ios::binary) << board;
  for (const std::string& name : kept) std::ofstream(folder.Path / name, std::ios::binary) << board;

  const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) + " --list");
  EXPECT_EQ(list.Status, 0) << list.Output;
  EXPECT_FALSE(list.Printed("1-7")) << list.Output;
  EXPECT_FALSE(list.Printed(".new-")) << list.Output;
  for (const char* row : {"1-1  board 0", "1-2  board 1", "1-3  board 2", "1-4  board 3"}) {
    EXPECT_TRUE(list.Printed(row)) << list.Output;
  }
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(folder.Path / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder.Path / name)) << name;
  // A run that writes its boards leaves the running program's too, and none of its own.
  const test::TProgramRun run = test::RunProgram("--simulate-dir=" + Quoted(folder.Path) +
                                                 " --unattended --virtual-time --board 0 --steps flashdata");
  EXPECT_EQ(run.Status, 0) << run.Output;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder.Path / name)) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 6);
}

// Programs beside each other on one folder, each on boards of its own: none
// loses what another wrote. (Before, --list beside a parallel run wrote every
// board back as it had read it, undoing updates, and two programs saving one
// board wrote into one temporary file.)
struct TBesideCase {
  const char* Name;
  const char* First;   // the run whose boards are compared
  const char* Beside;  // run again and again until the first has ended
  std::vector<int> Updated;
};

class ProgramsBeside : public testing::TestWithParam<TBesideCase> {};

TEST_P(ProgramsBeside, LoseNothingOfEachOther) {
  const TBesideCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-folder-beside");
  test::TTemporaryFolder reference("velmarin-folder-reference");
  test::MakeRackFolder(folder.Path);
  test::MakeRackFolder(folder.Path / "untouched");
  UpdatedAlone(reference.Path, "flashdata");
  const fs::path boards = folder.Path / "boards";
  fs::copy(folder.Path / "untouched", boards);
  const std::string program = std::string("'") + VELMARIN_PROGRAM + "' --simulate-dir=" + Quoted(boards) + " ";
  test::TRunningProgram first(program + c.First);
  int besides = 0;
  do {
    const test::TProgramRun beside = test::RunCommandLine(program + c.Beside);
    EXPECT_NE(beside.Status, 2) << beside.Output;
    ++besides;
  } while (first.Output().find("*** Finished ***") == std::string::npos &&
           first.Output().find(" updated") == std::string::npos);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  // A last one after the first has ended.
  EXPECT_NE(test::RunCommandLine(program + c.Beside).Status, 2);
  for (int index = 0; index < 4; ++index) {
    const std::string file = "board" + std::to_string(index) + ".vboard";
    const bool updated = std::find(c.Updated.begin(), c.Updated.end(), index) != c.Updated.end();
    const fs::path& expected = updated ? reference.Path : folder.Path / "untouched";
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(expected / file))
        << file << (updated ? " lost its update" : " changed") << " (" << besides << " runs beside)";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(boards), fs::directory_iterator()), 4) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Folder, ProgramsBeside,
    testing::Values(TBesideCase{"ListBesideAParallelRun", "--unattended --virtual-time --board all --parallel --steps flashdata",
                                "--list", {0, 1, 2, 3}},
                    TBesideCase{"AnotherBoardBesideARun", "--unattended --virtual-time --board 0 --steps flashdata",
                                "--unattended --virtual-time --board 2 --steps flashdata", {0, 2}},
                    TBesideCase{"APlaceBesideARun", "--unattended --virtual-time --board 1 --steps flashdata",
                                "--unattended --virtual-time --place 1-4 --steps flashdata", {1, 3}}),
    [](const testing::TestParamInfo<TBesideCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
