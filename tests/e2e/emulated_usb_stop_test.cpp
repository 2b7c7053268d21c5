// A parallel update stopped from the terminal while its boards' runs reach
// their boards through libusb on the emulated USB bus. The bus is the
// hardware: it ignores the terminal's signals, so what the boards hold
// afterwards is what the program left on them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/rigs/board_memories.h"
#include "support/programs/emulated_bus.h"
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
// The mixed set on ports 1..4: a PCM CIII of revision 1.6, a controller
// without firmware (whose Flashdata pass ends at once with the advice to
// update the firmware first), a Count8 CII and a DA CIII.
const char* const kPlaces[] = {"1-1", "1-2", "1-3", "1-4"};
constexpr const char* kBareControllerPlace = "1-2";

using test::Quoted;

using test::Occurrences;

// Whether a line of the board's run (or the parent's line for it) says the
// board was not started.
bool SaysNotStarted(const std::string& output, const std::string& place) {
  const std::string prefix = "[" + place + "] ";
  for (std::size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
    const std::string line = output.substr(at, output.find('\n', at) - at);
    if (line.ends_with("not started: the run was stopped")) return true;
  }
  return false;
}

using test::OnEmulatedBus;

// The mixed set's boards as the emulator makes them, before any program ran.
const fs::path& UntouchedMixed() {
  static test::TTemporaryFolder folder("velmarin-usb-stop-untouched");
  static const bool made = [] {
    const test::TProgramRun run =
        test::RunCommandLine(OnEmulatedBus("--set mixed --boards " + Quoted(folder.Path), "true"));
    EXPECT_EQ(run.Status, 0) << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

// The mixed set's Flashdata update without a stop (on the in-process bus and
// the virtual clock, which leave a board as the emulated bus does).
const fs::path& UpdatedMixed() {
  static test::TTemporaryFolder folder("velmarin-usb-stop-reference");
  static const bool made = [] {
    const test::TProgramRun run = test::RunProgram("--simulate=mixed --simulate-dir=" + Quoted(folder.Path) +
                                                   " --virtual-time --unattended --board all --steps flashdata");
    EXPECT_EQ(run.Status, 1) << "the controller without firmware fails: " << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

struct TUsbStopCase {
  const char* Name;
  int Signal;
  // The stop comes once this line has been printed Count times: the
  // boards' passes have begun.
  const char* BegunLine;
  std::size_t Count;
  // Whether every board's pass had begun when the stop came (else the boards
  // not yet found may be either finished or not started, never between).
  bool AllBegun;
};

class StoppedParallelRunOnUsb : public testing::TestWithParam<TUsbStopCase> {};

// The terminal's signal goes to the whole process group (the emulated bus,
// the parallel run), twice as an impatient user sends it. The stop is said at
// once; every board whose pass had begun ends it as an undisturbed run ends
// it; no board's pass begins afterwards; the run ends with status 1, its
// summary and a report that names each board with its index and place.
TEST_P(StoppedParallelRunOnUsb, EveryBoardBeingWrittenEndsWholeAndNoOtherBegins) {
  const TUsbStopCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-usb-stop");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  test::TRunningProgram run(OnEmulatedBus("--set mixed --boards " + Quoted(boards),
                                          std::string("'") + VELMARIN_CONSOLE_PROGRAM +
                                              "' --board all --parallel --steps flashdata --report " + Quoted(report)));
  ASSERT_TRUE(run.AwaitOutput(c.BegunLine, c.Count)) << run.Output();
  run.SignalGroup(c.Signal);
  ASSERT_TRUE(run.AwaitOutput(kStopSaid)) << run.Output();
  run.SignalGroup(c.Signal);
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::string output = run.Output();
  // Said once by the parallel run, and at most once by each board's run,
  // whatever the second signal.
  EXPECT_EQ(Occurrences("\n" + output, std::string("\n") + kStopSaid), 1u) << output;
  for (const char* place : kPlaces) {
    EXPECT_LE(Occurrences(output, "[" + std::string(place) + "] " + kStopSaid), 1u) << output;
  }
  EXPECT_EQ(output.find("crashed or was killed"), std::string::npos) << output;
  if (c.AllBegun) {
    // Said while the boards are still being written, long before the first ends.
    EXPECT_LT(output.find(kStopSaid), output.find("] Update successfully ended")) << output;
  }

  const json written = test::ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << output;
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 4u) << written.dump(1);
  std::size_t updated = 0;
  std::string notStarted;
  for (std::size_t n = 0; n < 4; ++n) {
    const json& board = written["boards"][n];
    const std::string place = kPlaces[n];
    const std::string file = "board" + std::to_string(n) + ".vboard";
    EXPECT_EQ(board["index"], n) << place << ": the index --list gives it";
    EXPECT_EQ(board["place"], place);
    const std::string result = board["result"].get<std::string>();
    if (place == kBareControllerPlace) {
      // Its pass began first and ends as it always does: refused, untouched.
      EXPECT_EQ(result, "failed") << place;
      EXPECT_NE(output.find("[" + place + "]    the controller has no firmware yet"), std::string::npos) << output;
      EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(UntouchedMixed() / file)) << place;
      continue;
    }
    if (c.AllBegun) {
      EXPECT_EQ(result, "ok") << place << ": its pass had begun";
    } else {
      ASSERT_TRUE(result == "ok" || result == "not started") << place << ": " << result;
    }
    if (result == "ok") {
      ++updated;
      EXPECT_TRUE(output.find("[" + place + "] Update successfully ended\n") != std::string::npos) << output;
      EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(UpdatedMixed() / file))
          << place << ": the board being written is finished";
    } else {
      notStarted += (notStarted.empty() ? "" : ", ") + place;
      EXPECT_EQ(output.find("[" + place + "]    Opening board"), std::string::npos) << place << ": no pass began";
      EXPECT_TRUE(SaysNotStarted(output, place)) << output;
      EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(UntouchedMixed() / file))
          << place << ": left as it was";
    }
  }
  std::string summary = "4 boards: " + std::to_string(updated) + " updated, 1 failed (1-2)";
  if (!notStarted.empty()) {
    summary += ", " + std::to_string(std::count(notStarted.begin(), notStarted.end(), '-')) + " not started (" +
               notStarted + ")";
  }
  EXPECT_TRUE(output.ends_with(summary + "; the run was stopped\n")) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedParallelRunOnUsb,
    testing::Values(
        // Ctrl-C once all four boards' passes have begun: the revision 1.6
        // PCM board among those finished.
        TUsbStopCase{"InterruptOnceEveryPassBegan", SIGINT, "]    loading flash program...", 4, true},
        // The terminal closed while only the controller without firmware has
        // begun its pass: the boards not yet found are finished or not
        // started, never between.
        TUsbStopCase{"HangupOnceTheFirstPassBegan", SIGHUP, "[1-2]    loading flash program...", 1, false},
        // SIGTERM (a shutdown, a service manager) once the first of the
        // other boards has been found.
        TUsbStopCase{"TerminateOnceAnotherBoardIsFound", SIGTERM, "] Found board 0 at 1-", 2, false}),
    [](const testing::TestParamInfo<TUsbStopCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
