// The unchanged program, without --simulate, on virtual boards plugged into an
// emulated USB bus: it finds them through libusb as it finds real boards.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/board_files.h"
#include "sim/virtual_bus.h"
#include "support/program_run.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

struct TBoardMemories {
  std::vector<std::uint8_t> Eeprom;
  std::vector<std::uint8_t> Epcs;
};

TBoardMemories LoadMemories(const fs::path& file) {
  TVirtualClock clock;
  sim::TVirtualBus bus(clock);
  EXPECT_EQ(sim::LoadBoardFile(file.string(), bus), "");
  if (bus.Boards().empty()) return {};
  sim::TVirtualBoard& board = *bus.Boards()[0];
  return {std::vector<std::uint8_t>(board.Eeprom.Bytes().begin(), board.Eeprom.Bytes().end()),
          board.Epcs.Memory(0)};
}

TEST(EmulatedUsbRun, UnattendedUpdateOfTheDefaultSetLeavesTheBoardsAsOnTheVirtualBus) {
  test::TTemporaryFolder usb("velmarin-usb-e2e");
  const test::TProgramRun run = test::RunCommandLine(std::string("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '") + VELMARIN_EMULATOR +
                                                     "' --boards '" + usb.Path.string() + "' -- '" +
                                                     VELMARIN_PROGRAM + "' --unattended");
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Found board 0...\nFound board 1...\nBoard 2 not present")) << run.Output;
  EXPECT_TRUE(run.Printed("   ...finished with 11663 words")) << run.Output;
  EXPECT_TRUE(run.Printed("*** Update RPD ***")) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;

  // The same update on the in-process virtual bus is the reference.
  test::TTemporaryFolder reference("velmarin-usb-e2e-reference");
  const test::TProgramRun expected =
      test::RunProgram("--simulate --simulate-dir='" + reference.Path.string() + "' --unattended --virtual-time");
  ASSERT_EQ(expected.Status, 0) << expected.Output;

  for (const char* file : {"board0.vboard", "board1.vboard"}) {
    const TBoardMemories got = LoadMemories(usb.Path / file);
    const TBoardMemories want = LoadMemories(reference.Path / file);
    EXPECT_TRUE(got.Eeprom == want.Eeprom) << file << ": EEPROM differs";
    EXPECT_TRUE(got.Epcs == want.Epcs) << file << ": configuration device differs";
  }
}

TEST(EmulatedUsbRun, ABusWithoutBoardsIsSaidOnceAndTheRunFails) {
  const test::TProgramRun run = test::RunCommandLine(std::string("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '") +
                                                     VELMARIN_EMULATOR + "' --set none -- '" + VELMARIN_PROGRAM +
                                                     "' --unattended");
  EXPECT_EQ(run.Status, 1) << run.Output;
  const std::string line = "No USB bus is visible on this computer: no board can be found\nBoard 0 not present\n";
  EXPECT_TRUE(run.Printed(line)) << run.Output;
  EXPECT_EQ(run.Output.find("No USB bus"), run.Output.rfind("No USB bus")) << "said once";
}

}  // namespace
}  // namespace velmarin
