// The console updater stopped from its console on Windows: the console's
// control events reach the program's console control handler, which takes
// them as a request to stop, as Ctrl-C and a closed terminal are taken on
// Linux. The board being written is finished, no other board is begun, and
// the run ends with status 1, its lines and a report that agrees.
//
// The test program shares a console with the updater, as a user's console
// window is shared by the programs started in it, and makes the events with
// GenerateConsoleCtrlEvent, the call through which Windows itself delivers
// them. What wine 8 delivers (checked on this machine):
// - A process started by wine without a terminal has no console that takes
//   events (GenerateConsoleCtrlEvent fails with error 12), so the test makes
//   a console of its own first (FreeConsole, then AllocConsole).
// - CTRL_C_EVENT to every process on the console (group 0) reaches each
//   one's handler. This is what pressing Ctrl-C does.
// - CTRL_BREAK_EVENT is refused by wine (error 6) whatever the group: the
//   Ctrl-Break row runs on Windows and is skipped under wine, saying so. The
//   handler takes Ctrl-Break as it takes Ctrl-C.
// - The closing of the console window is not made here: wine's console has
//   no window (GetConsoleWindow gives none), and on Windows closing it would
//   end this test program as well, since Windows ends every process of a
//   closed console a few seconds later (see docs/window-and-console.md).
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/rigs/board_memories.h"
#include "support/programs/console_run_windows.h"
#include "support/report_json.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::Occurrences;
using test::Quoted;
using test::TConsoleRun;
using test::TSharedConsole;

constexpr const char* kStopSaid = "velmarin-update: stopping after the board(s) being written; no further board is started";

[[maybe_unused]] const testing::Environment* const kSharedConsole = testing::AddGlobalTestEnvironment(new TSharedConsole);

int RunToEnd(const std::wstring& arguments) {
  TConsoleRun run(arguments, false);
  const int status = run.Wait();
  EXPECT_NE(status, -1) << run.Output();
  return status;
}

// The rack updated without a stop (on the virtual clock), and as the set makes it.
const fs::path& UpdatedRack() {
  static test::TTemporaryFolder folder("velmarin-console-stop-updated");
  static const int status = RunToEnd(L"--simulate=rack --simulate-dir=" + Quoted(folder.Path) +
                                     L" --virtual-time --board all --steps flashdata");
  EXPECT_EQ(status, 0);
  return folder.Path;
}

const fs::path& UntouchedRack() {
  static test::TTemporaryFolder folder("velmarin-console-stop-untouched");
  static const int status = RunToEnd(L"--simulate=rack --simulate-dir=" + Quoted(folder.Path) + L" --place 9-9");
  EXPECT_EQ(status, 1) << "no board at 9-9";
  return folder.Path;
}

struct TConsoleStopCase {
  const char* Name;
  DWORD Event;
  // In a process group of its own (as `start /b` or a service manager starts
  // a program): the event is sent to that group alone. Otherwise to every
  // process on the console, as a key pressed in it.
  bool OwnGroup;
  bool Parallel;
};

class StoppedConsoleRun : public testing::TestWithParam<TConsoleStopCase> {};

TEST_P(StoppedConsoleRun, FinishesTheBoardsBeingWrittenAndStartsNoOther) {
  const TConsoleStopCase& c = GetParam();
  const DWORD group = 0;
  if (c.Event == CTRL_BREAK_EVENT && !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group)) {
    GTEST_SKIP() << "this system refuses to make a Ctrl-Break event (error " << GetLastError()
                 << "): wine does; Windows makes it";
  }
  const fs::path& updated = UpdatedRack();
  const fs::path& untouched = UntouchedRack();
  test::TTemporaryFolder folder("velmarin-console-stop");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  // On the real clock: the seconds after the loader leave time to stop.
  TConsoleRun run(L"--simulate=rack --simulate-dir=" + Quoted(boards) + L" --board all" +
                      (c.Parallel ? L" --parallel" : L"") + L" --steps flashdata --report " + Quoted(report),
                  c.OwnGroup);
  ASSERT_TRUE(run.Started()) << "error " << GetLastError();
  if (c.Parallel) {
    ASSERT_TRUE(run.AwaitOutput("]    loading flash program...", 4)) << run.Output();
  } else {
    ASSERT_TRUE(run.AwaitOutput("   loading flash program...")) << run.Output();
  }
  const DWORD target = c.OwnGroup ? run.Id() : 0;
  ASSERT_TRUE(GenerateConsoleCtrlEvent(c.Event, target)) << "error " << GetLastError();
  ASSERT_TRUE(run.AwaitOutput(kStopSaid)) << run.Output();
  // Pressed again: it changes nothing.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(c.Event, target)) << "error " << GetLastError();
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::string output = run.Output();
  EXPECT_EQ(Occurrences("\n" + output, std::string("\n") + kStopSaid), 1u) << output;
  // Said while a board is still being written.
  EXPECT_LT(output.find(kStopSaid), output.find("Update successfully ended")) << output;

  const json written = test::ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << output;
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 4u) << written.dump(1);
  const char* places[] = {"1-1", "1-2", "1-3", "1-4"};
  for (std::size_t n = 0; n < 4; ++n) {
    const json& board = written["boards"][n];
    const std::string file = "board" + std::to_string(n) + ".vboard";
    // One after the other, only the first board's pass had begun; in
    // parallel, every board's.
    const bool begun = c.Parallel || n == 0;
    EXPECT_EQ(board["index"], n);
    if (c.Parallel || n > 0) {
      EXPECT_EQ(board["place"], places[n]) << n;
    }
    EXPECT_EQ(board["result"], begun ? "ok" : "not started") << n;
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories((begun ? updated : untouched) / file))
        << file << (begun ? ": the board being written is finished" : ": left as it was");
  }
  if (c.Parallel) {
    EXPECT_TRUE(output.ends_with("4 boards: 4 updated; the run was stopped\n")) << output;
    EXPECT_EQ(Occurrences(output, "] Update successfully ended"), 4u) << output;
    EXPECT_EQ(output.find("crashed or was killed"), std::string::npos) << output;
  } else {
    EXPECT_EQ(Occurrences(output, "   loading flash program..."), 1u) << "no other board begun: " << output;
    EXPECT_EQ(Occurrences(output, "Update successfully ended"), 1u) << output;
    for (const char* board : {"1", "2", "3"}) {
      EXPECT_NE(output.find(std::string("   board ") + board + " not started: the run was stopped\n"),
                std::string::npos)
          << output;
    }
    EXPECT_NE(output.find("   the run was stopped\n*** Finished ***\n"), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleEvents, StoppedConsoleRun,
    testing::Values(TConsoleStopCase{"CtrlCOneBoardAfterTheOther", CTRL_C_EVENT, false, false},
                    // The boards' runs have hidden consoles of their own: the
                    // event reaches the parent alone, which passes the stop on.
                    TConsoleStopCase{"CtrlCParallel", CTRL_C_EVENT, false, true},
                    TConsoleStopCase{"CtrlBreakInAGroupOfItsOwn", CTRL_BREAK_EVENT, true, false}),
    [](const testing::TestParamInfo<TConsoleStopCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
