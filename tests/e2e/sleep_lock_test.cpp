// The machine kept awake while boards are written: logind's block lock, asked
// for by the console updater (and the window's program) over a private bus
// standing in for the system bus, from a stand-in logind that says what it
// was asked, by which process, and when each lock was let go. A run of one
// board, of every board one after another and in parallel, a station, and
// machines where no lock can be had, where the run goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/fakes/logind_on_private_bus.h"
#include "support/occurrences.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Occurrences;
using test::Quoted;

constexpr const char* kHeld = "[SLEEP] sleep and shutdown held off";
constexpr const char* kAllowed = "[SLEEP] sleep allowed again";
constexpr const char* kNoBus = "[SLEEP] no system bus: the machine may sleep during the update";
constexpr const char* kRefused = "[SLEEP] logind refused the lock: the stand-in refuses every lock";

// Where the machine's bus would be: nothing there.
enum class TBus { StandIn, Refusing, None };

struct TLockCase {
  const char* Name;
  const char* Program;
  TBus Bus;
  // After the rack's board folder.
  const char* Options;
  // Boards plugged into a station one after the other, stopped once both are updated.
  bool Station;
  // The locks are taken by the boards' own runs, never by the program started.
  bool ByBoardRuns;
  std::size_t Passes;
  // What every pass's debug output says when no lock can be had.
  const char* Says;
};

void PrintTo(const TLockCase& c, std::ostream* out) { *out << c.Name; }

std::string BoardFile(int index) { return "board" + std::to_string(index) + ".vboard"; }

class KeptAwake : public ::testing::TestWithParam<TLockCase> {};

TEST_P(KeptAwake, EachPassHoldsTheLockAndNothingElseDoes) {
  const TLockCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-sleep-lock");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path away = folder.Path / "away";
  const std::string noBus = "DBUS_SYSTEM_BUS_ADDRESS=" + Quoted("unix:path=" + (folder.Path / "no-bus").string()) + " ";
  // The rack's four boards as the set makes them (a place that is not there
  // makes the folder and updates nothing).
  ASSERT_EQ(test::RunCommandLine(noBus + "'" + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" +
                                 Quoted(boards) + " --virtual-time --place=1-9")
                .Status,
            1);
  if (c.Station) {
    // The station starts with the first board plugged in.
    fs::create_directories(away);
    for (int n = 1; n < 4; ++n) fs::rename(boards / BoardFile(n), away / BoardFile(n));
  }
  std::unique_ptr<test::TLogindOnPrivateBus> logind;
  if (c.Bus != TBus::None) {
    logind = std::make_unique<test::TLogindOnPrivateBus>(c.Bus == TBus::Refusing);
    ASSERT_TRUE(logind->Ready()) << logind->Problem();
  }
  const bool locksHandedOut = c.Bus == TBus::StandIn;
  test::TRunningProgram program((logind ? logind->Environment() : noBus) + "VELMARIN_DEBUG=1 '" + c.Program +
                                "' --simulate=rack --simulate-dir=" + Quoted(boards) + " " + c.Options);
  const long started = program.Pid();
  if (c.Station) {
    ASSERT_TRUE(program.WaitFor("[1-1] updated\n")) << program.Output();
    // Waiting for boards, the station holds no lock.
    if (locksHandedOut) {
      EXPECT_TRUE(logind->AwaitAllReleased()) << logind->Said();
    }
    fs::rename(away / BoardFile(1), boards / BoardFile(1));
    ASSERT_TRUE(program.WaitFor("[1-2] updated\n")) << program.Output();
    if (locksHandedOut) {
      EXPECT_TRUE(logind->AwaitAllReleased()) << logind->Said();
    }
    program.SignalGroup(SIGINT);
  }
  const int status = program.Wait();
  const std::string output = program.Output();
  // Whether or not a lock could be had, every board is updated.
  EXPECT_EQ(status, 0) << output;
  const std::size_t passes = Occurrences(output, "   Opening board ");
  EXPECT_EQ(passes, c.Passes) << output;
  EXPECT_EQ(Occurrences(output, "Update successfully ended"), passes) << output;
  if (c.Says != nullptr) {
    EXPECT_EQ(Occurrences(output, c.Says), passes) << output;
  }
  EXPECT_EQ(Occurrences(output, kHeld), locksHandedOut ? passes : 0u) << output;
  if (!logind) return;

  const std::vector<json> calls = logind->Records("inhibit");
  ASSERT_EQ(calls.size(), passes) << logind->Said();
  std::set<long> holders;
  for (const json& call : calls) {
    EXPECT_EQ(call["what"], "sleep:shutdown:idle") << call.dump();
    EXPECT_EQ(call["who"], "Velmarin Update") << call.dump();
    EXPECT_EQ(call["why"], "Board contents are being rewritten") << call.dump();
    EXPECT_EQ(call["mode"], "block") << call.dump();
    EXPECT_EQ(call.value("refused", false), !locksHandedOut) << call.dump();
    const long holder = call.value("pid", -1L);
    holders.insert(holder);
    if (c.ByBoardRuns) {
      EXPECT_NE(holder, started) << "the program that starts the boards' runs took a lock\n" << logind->Said();
    } else {
      EXPECT_EQ(holder, started) << logind->Said();
    }
  }
  if (!locksHandedOut) return;
  // Every lock is let go.
  ASSERT_TRUE(logind->AwaitAllReleased()) << logind->Said();
  if (c.ByBoardRuns) {
    // Each pass is a run of its own with a lock of its own.
    EXPECT_EQ(holders.size(), passes) << logind->Said();
    return;
  }
  // One pass after the other: each lock let go before the next was asked for.
  const std::vector<json> said = logind->Records();
  ASSERT_EQ(said.size(), 2 * passes) << logind->Said();
  for (std::size_t n = 0; n < said.size(); ++n) {
    EXPECT_EQ(said[n]["event"], n % 2 == 0 ? "inhibit" : "released") << logind->Said();
    EXPECT_EQ(said[n]["lock"], n / 2 + 1) << logind->Said();
  }
  // Pass by pass in the run's own output: the lock is taken once the warning
  // is answered and before the board is opened, and let go after the last
  // step, before the closing message.
  std::size_t from = output.find("Answer: OK");
  ASSERT_NE(from, std::string::npos) << output;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const std::size_t held = output.find(kHeld, from);
    const std::size_t opening = output.find("   Opening board ", from);
    const std::size_t lastStep = output.find("*** Update Altera Data ***", from);
    const std::size_t allowed = output.find(kAllowed, from);
    const std::size_t closing = output.find("Update successfully ended", from);
    ASSERT_NE(closing, std::string::npos) << output;
    EXPECT_LT(held, opening) << output;
    EXPECT_LT(lastStep, allowed) << output;
    EXPECT_LT(allowed, closing) << output;
    from = closing + 1;
  }
}

const TLockCase kCases[] = {
    {"OneBoard", VELMARIN_CONSOLE_PROGRAM, TBus::StandIn, "--virtual-time --board 0 --steps flashdata", false, false,
     1, nullptr},
    {"EveryBoardOneAfterAnother", VELMARIN_CONSOLE_PROGRAM, TBus::StandIn, "--virtual-time --board all --steps flashdata",
     false, false, 4, nullptr},
    {"EveryBoardInParallel", VELMARIN_CONSOLE_PROGRAM, TBus::StandIn,
     "--virtual-time --board all --parallel --steps flashdata", false, true, 4, nullptr},
    {"Station", VELMARIN_CONSOLE_PROGRAM, TBus::StandIn, "--virtual-time --station --steps flashdata", true, true, 2,
     nullptr},
    {"WindowProgramOneBoard", VELMARIN_PROGRAM, TBus::StandIn, "--unattended --virtual-time --board 0 --steps flashdata",
     false, false, 1, nullptr},
    {"NoBus", VELMARIN_CONSOLE_PROGRAM, TBus::None, "--virtual-time --board 0 --steps flashdata", false, false, 1,
     kNoBus},
    {"StationWithoutBus", VELMARIN_CONSOLE_PROGRAM, TBus::None, "--virtual-time --station --steps flashdata", true, true,
     2, kNoBus},
    {"LogindRefuses", VELMARIN_CONSOLE_PROGRAM, TBus::Refusing, "--virtual-time --board 0 --steps flashdata", false,
     false, 1, kRefused},
};

INSTANTIATE_TEST_SUITE_P(Runs, KeptAwake, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TLockCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velmarin
