#include <gtest/gtest.h>

#include <iostream>

#include "platform/win_errors.h"
#include "sweep_machine.h"

namespace velmarin {
namespace {

using test::TBoardContent;
using test::TProgramStart;
using test::TSweepMachine;

// The driver refuses one request of a full run. With 87, 142 or 170 the
// adapter stays open; with 31 or 1167 it is dropped. Every run ends, either
// with success over a board that holds exactly the end state, or with the
// error message.
class RefusedRequest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RefusedRequest, NoRunReportsSuccessOverAWrongBoard) {
  static const sim::TBoardProfile board = test::SweepBoard();
  static const test::TPhases phases = test::MeasurePhases(board);
  static const TBoardContent expected = test::FullyUpdated(board);
  const std::uint32_t error = GetParam();
  int runs = 0, successes = 0, failures = 0, wrongSuccesses = 0;
  for (std::size_t phase = 0; phase < phases.Starts.size(); ++phase) {
    const std::uint64_t first = phases.Starts[phase];
    const std::uint64_t last = (phase + 1 < phases.Starts.size() ? phases.Starts[phase + 1] : phases.End) - 1;
    for (const std::uint64_t request : test::Spread(first, last, 10)) {
      SCOPED_TRACE(phases.Names[phase] + ", request " + std::to_string(request) + " refused with " +
                   std::to_string(error));
      TSweepMachine machine(board);
      TProgramStart start(machine);
      machine.Board->Faults.Refusals.push_back({0, error, request, 1});
      const bool success = start.Run(test::kAllSteps);
      ++runs;
      ASSERT_FALSE(start.Window.Messages.empty()) << "the run did not end";
      machine.PowerCycle();
      if (success) {
        ++successes;
        const bool equal = test::ContentOf(machine) == expected;
        if (!equal) ++wrongSuccesses;
        EXPECT_TRUE(equal) << "success reported over a board that differs:\n" << test::Tail(start.Window.Lines);
      } else {
        ++failures;
        EXPECT_EQ(start.Window.Messages.back(), kFailedText);
      }
    }
  }
  std::cout << "[refused " << error << "] " << runs << " runs: " << successes << " ended with success over the "
            << "expected board, " << failures << " with the error message, " << wrongSuccesses
            << " reported success over a board that differs" << std::endl;
  EXPECT_EQ(wrongSuccesses, 0);
}

INSTANTIATE_TEST_SUITE_P(ErrorNumbers, RefusedRequest,
                         ::testing::Values(kErrorInvalidParameter, kErrorBusyDrive, kErrorBusy, kErrorGenFailure,
                                           kErrorDeviceNotConnected));

TEST(FlakyEeprom, CellsThatNeedSeveralAttemptsStillEndInACorrectBoard) {
  const sim::TBoardProfile board = test::SweepBoard();
  const TBoardContent expected = test::FullyUpdated(board);
  TSweepMachine machine(board);
  // Cells in the firmware image, the boot sequence, the entry table and the settings.
  for (std::uint16_t address : {std::uint16_t{0x0000}, std::uint16_t{0x0005}, std::uint16_t{0x0800},
                                std::uint16_t{0x1C10}, std::uint16_t{0x1B12}, std::uint16_t{0x19B8},
                                std::uint16_t{0x198D}}) {
    machine.Board->Eeprom.SetCellFault(address, sim::TVirtualEeprom::TCellFault::FailsFirstWrites, 3);
  }
  TProgramStart start(machine);
  EXPECT_TRUE(start.Run(test::kAllSteps)) << test::Tail(start.Window.Lines);
  machine.PowerCycle();
  EXPECT_TRUE(test::ContentOf(machine) == expected);
}

TEST(FlakyEeprom, CellThatNeverVerifiesEndsWithTheErrorAndAnAllowedBoard) {
  struct Case {
    std::uint16_t address;
    std::uint8_t marker;  // byte 0 afterwards
  } const cases[] = {
      {0x0100, 0xFF},  // in the firmware image: the boot marker is taken away
      {0x1C20, 0xC2},  // in the boot sequence: the step fails before the firmware
      {0x19B9, 0xC2},  // a calibration byte
  };
  for (const Case& c : cases) {
    const sim::TBoardProfile board = test::SweepBoard();
    TSweepMachine machine(board);
    machine.Board->Eeprom.SetCellFault(c.address, sim::TVirtualEeprom::TCellFault::IgnoresWrites);
    machine.Board->Eeprom.Bytes()[c.address] ^= 0x5A;  // so that it holds a wrong value
    TProgramStart start(machine);
    EXPECT_FALSE(start.Run(test::kAllSteps)) << std::hex << c.address;
    EXPECT_EQ(start.Window.Messages.back(), kFailedText);
    machine.PowerCycle();
    EXPECT_EQ(machine.Board->Eeprom.Bytes()[0], c.marker) << std::hex << c.address;
  }
}

}  // namespace
}  // namespace velmarin
