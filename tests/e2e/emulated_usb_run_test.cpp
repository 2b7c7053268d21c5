// The unchanged program, without --simulate, on virtual boards plugged into an
// emulated USB bus: it finds them through libusb as it finds real boards.
#include <gtest/gtest.h>

#include "platform/time/clock.h"
#include "sim/files/board_files.h"
#include "sim/bus/virtual_bus.h"
#include "support/rigs/board_memories.h"
#include "support/programs/emulated_bus.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;

using test::OnEmulatedBus;
using test::TBoardMemories;

// What a board file holds; the file must read.
TBoardMemories LoadMemories(const fs::path& file) {
  std::string error;
  TBoardMemories memories = test::LoadMemories(file, &error);
  EXPECT_EQ(error, "");
  return memories;
}

TEST(EmulatedUsbRun, UnattendedUpdateOfTheDefaultSetLeavesTheBoardsAsOnTheVirtualBus) {
  test::TTemporaryFolder usb("velmarin-usb-e2e");
  const test::TProgramRun run = test::RunCommandLine(
      OnEmulatedBus("--boards " + Quoted(usb.Path), std::string("'") + VELMARIN_PROGRAM + "' --unattended"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Found board 0...\nFound board 1...\nBoard 2 not present")) << run.Output;
  EXPECT_TRUE(run.Printed("   ...finished with 11663 words")) << run.Output;
  EXPECT_TRUE(run.Printed("*** Update RPD ***")) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;

  // The same update on the in-process virtual bus is the reference.
  test::TTemporaryFolder reference("velmarin-usb-e2e-reference");
  const test::TProgramRun expected =
      test::RunProgram("--simulate --simulate-dir=" + Quoted(reference.Path) + " --unattended --virtual-time");
  ASSERT_EQ(expected.Status, 0) << expected.Output;

  for (const char* file : {"board0.vboard", "board1.vboard"}) {
    const TBoardMemories got = LoadMemories(usb.Path / file);
    const TBoardMemories want = LoadMemories(reference.Path / file);
    EXPECT_TRUE(got.Eeprom == want.Eeprom) << file << ": EEPROM differs";
    EXPECT_TRUE(got.Epcs == want.Epcs) << file << ": configuration device differs";
  }
}

// A list beside a run, again and again, through libusb: it opens the run's
// board in the moments the run has it closed (the 3 s after the loader,
// between the steps), and the run, which then finds its board held, waits
// for the list to let go instead of failing.
TEST(EmulatedUsbRun, AListBesideARunDoesNotDisturbIt) {
  test::TTemporaryFolder usb("velmarin-usb-beside");
  const std::string cli = std::string("'\\''") + VELMARIN_CONSOLE_PROGRAM + "'\\''";
  const std::string script = cli + " --unattended --place 1-2 --steps flashdata & run=$!; "
                             "while kill -0 $run 2>/dev/null; do " + cli + " --list >/dev/null 2>&1; done; "
                             "wait $run";
  const test::TProgramRun run =
      test::RunCommandLine(OnEmulatedBus("--set rack --boards " + Quoted(usb.Path), "sh -c '" + script + "'"));
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;
  test::TTemporaryFolder reference("velmarin-usb-beside-reference");
  ASSERT_EQ(test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(reference.Path) +
                             " --unattended --virtual-time --place 1-2 --steps flashdata")
                .Status,
            0);
  const TBoardMemories got = LoadMemories(usb.Path / "board1.vboard");
  const TBoardMemories want = LoadMemories(reference.Path / "board1.vboard");
  EXPECT_TRUE(got.Eeprom == want.Eeprom) << "EEPROM differs";
}

TEST(EmulatedUsbRun, ABusWithoutBoardsIsSaidOnceAndTheRunFails) {
  const test::TProgramRun run =
      test::RunCommandLine(OnEmulatedBus("--set none", std::string("'") + VELMARIN_PROGRAM + "' --unattended"));
  EXPECT_EQ(run.Status, 1) << run.Output;
  const std::string line = "No USB bus is visible on this computer: no board can be found\nBoard 0 not present\n";
  EXPECT_TRUE(run.Printed(line)) << run.Output;
  EXPECT_EQ(run.Output.find("No USB bus"), run.Output.rfind("No USB bus")) << "said once";
}

}  // namespace
}  // namespace velmarin

namespace velmarin {
namespace {

// The program, unattended, on the emulated bus.
std::string UnattendedOnEmulatedBus(const std::string& emulatorOptions, const std::string& programOptions) {
  return OnEmulatedBus(emulatorOptions, std::string("'") + VELMARIN_PROGRAM + "' --unattended " + programOptions);
}

void ExpectSameBoard(const fs::path& got, const fs::path& want, const std::string& what) {
  const TBoardMemories a = LoadMemories(got);
  const TBoardMemories b = LoadMemories(want);
  EXPECT_FALSE(a.Eeprom.empty()) << what;
  EXPECT_TRUE(a.Eeprom == b.Eeprom) << what << ": EEPROM differs";
  EXPECT_TRUE(a.Epcs == b.Epcs) << what << ": configuration device differs";
}

// Four boards of both generations (a revision 1.6 board among them) updated
// at once, each by a run of its own, end as the same boards updated one after
// the other. (The Flashdata step: a whole FPGA image is too long a run for
// the emulated bus; the in-process runs cover it.)
TEST(EmulatedUsbRun, FourBoardsInParallelEndAsOneAfterTheOther) {
  test::TTemporaryFolder parallel("velmarin-usb-parallel");
  const test::TProgramRun run = test::RunCommandLine(
      UnattendedOnEmulatedBus("--set rack --boards " + Quoted(parallel.Path),
                              "--board all --parallel --steps flashdata --report " + Quoted(parallel.Path / "run.json")));
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("4 boards: 4 updated\n")) << run.Output;
  for (const char* place : {"1-1", "1-2", "1-3", "1-4"}) {
    EXPECT_TRUE(run.Printed(std::string("[") + place + "] Found board 0 at " + place + "...\n")) << run.Output;
    EXPECT_TRUE(run.Printed(std::string("[") + place + "] Update successfully ended\n")) << run.Output;
  }

  test::TTemporaryFolder serial("velmarin-usb-serial");
  const test::TProgramRun reference = test::RunCommandLine(UnattendedOnEmulatedBus(
      "--set rack --boards " + Quoted(serial.Path), "--place 1-1 --place 1-2 --place 1-3 --place 1-4 --steps flashdata"));
  ASSERT_EQ(reference.Status, 0) << reference.Output;
  for (const char* file : {"board0.vboard", "board1.vboard", "board2.vboard", "board3.vboard"}) {
    ExpectSameBoard(parallel.Path / file, serial.Path / file, file);
  }
}

// One board of four loses its power in the middle of its Flashdata step: the
// other three end updated, the summary names the fourth, and the recovery
// the README gives (plug it in again, run the same steps on its place)
// brings it to the same end as the others.
TEST(EmulatedUsbRun, APowerCutOnOneOfFourInParallelHarmsNoOtherAndRecovers) {
  test::TTemporaryFolder boards("velmarin-usb-power-cut");
  const std::string folder = "--boards " + Quoted(boards.Path);
  const test::TProgramRun run = test::RunCommandLine(
      UnattendedOnEmulatedBus("--set rack " + folder + " --power-cut 1-3@2000", "--board all --parallel --steps flashdata"));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("4 boards: 3 updated, 1 failed (1-3)\n")) << run.Output;
  EXPECT_TRUE(run.Printed("[1-3] During the update process an error has occured!\n")) << run.Output;
  EXPECT_FALSE(run.Printed("[1-3] Update successfully ended")) << run.Output;

  test::TTemporaryFolder reference("velmarin-usb-power-cut-reference");
  ASSERT_EQ(test::RunCommandLine(UnattendedOnEmulatedBus("--set rack --boards " + Quoted(reference.Path),
                                                         "--board all --parallel --steps flashdata"))
                .Status,
            0);
  for (const char* file : {"board0.vboard", "board1.vboard", "board3.vboard"}) {
    ExpectSameBoard(boards.Path / file, reference.Path / file, file);
  }
  // Plugged in again (the next start of the bus powers it up): the same steps on its place.
  const test::TProgramRun again = test::RunCommandLine(UnattendedOnEmulatedBus(folder, "--place 1-3 --steps flashdata"));
  EXPECT_EQ(again.Status, 0) << again.Output;
  EXPECT_TRUE(again.Printed("Update successfully ended")) << again.Output;
  ExpectSameBoard(boards.Path / "board2.vboard", reference.Path / "board2.vboard", "the recovered board");
}

}  // namespace
}  // namespace velmarin
