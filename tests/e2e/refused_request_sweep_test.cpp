#include <gtest/gtest.h>

#include <iostream>

#include "images/image_catalogue.h"
#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "sweep_machine.h"

namespace velmarin {
namespace {

using test::TBoardContent;
using test::TProgramStart;
using test::TSweepMachine;

// The driver refuses one request of a full run: any request, or the first
// reply read from a point on. With 87, 142 or 170 the adapter stays open; with
// 31 or 1167 it is dropped. Every run ends, either with success over a board
// that holds exactly the end state, or with the error message.
struct TRefusal {
  std::string Board;
  std::uint32_t Error;
  bool ReplyReadOnly;
  // The configuration device's pages one block at a time (as on Windows)
  // instead of queued runs (as through libusb).
  bool OneByOne = false;
  // The update reads the configuration device back (queued reads unless one by one).
  bool Verify = false;
  // The update compares first and writes only what differs.
  bool Compared = false;
  friend void PrintTo(const TRefusal& refusal, std::ostream* out) {
    *out << refusal.Board << (refusal.ReplyReadOnly ? ", reply read " : ", any request ") << refusal.Error
         << (refusal.OneByOne ? ", one block at a time" : "") << (refusal.Verify ? ", verified" : "") << (refusal.Compared ? ", compared first" : "");
  }
};

class RefusedRequest : public ::testing::TestWithParam<TRefusal> {};

TEST_P(RefusedRequest, NoRunReportsSuccessOverAWrongBoard) {
  const TRefusal refusal = GetParam();
  const test::TSweepBoard& sweep = test::SweepBoardNamed(refusal.Board);
  const sim::TBoardProfile& board = sweep.Profile;
  TStepSelection steps = refusal.Verify ? test::Verified(test::kAllSteps) : test::kAllSteps;
  if (refusal.Compared) steps = test::ComparedFirst(steps);
  const test::TPhases phases = test::MeasurePhases(board, steps);
  const TBoardContent expected = test::FullyUpdated(board);
  const int inside = std::max(sweep.PointsPerPhase / 4, 2);
  int runs = 0, successes = 0, failures = 0, wrongSuccesses = 0;
  for (std::size_t phase = 0; phase < phases.Starts.size(); ++phase) {
    const std::uint64_t first = phases.Starts[phase];
    const std::uint64_t last = (phase + 1 < phases.Starts.size() ? phases.Starts[phase + 1] : phases.End) - 1;
    for (const std::uint64_t request : test::Spread(first, last, inside)) {
      SCOPED_TRACE(phases.Names[phase] + ", request " + std::to_string(request) + " refused with " +
                   std::to_string(refusal.Error));
      TSweepMachine machine(board);
      machine.Bus.QueuedWrites = !refusal.OneByOne;
      TProgramStart start(machine);
      machine.Board->Faults.Refusals.push_back(
          {refusal.ReplyReadOnly ? sim::kDriverPipeRead : 0u, refusal.Error, request, 1});
      const bool success = start.Run(steps);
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
        EXPECT_EQ(start.FailureNotTold(), "") << test::Tail(start.Window.Lines);
      }
    }
  }
  std::cout << "[refused " << (refusal.ReplyReadOnly ? "reply read " : "") << refusal.Error
            << (refusal.OneByOne ? ", one block at a time" : "") << (refusal.Verify ? ", verified" : "")
            << (refusal.Compared ? ", compared first" : "") << "] "
            << sweep.Name
            << ": " << runs << " runs: " << successes << " ended with success over the expected board, " << failures
            << " with the error message, " << wrongSuccesses << " reported success over a board that differs"
            << std::endl;
  EXPECT_EQ(wrongSuccesses, 0);
}

std::vector<TRefusal> Refusals() {
  std::vector<TRefusal> refusals;
  for (const test::TSweepBoard& board : test::SweepBoards()) {
    for (const std::uint32_t error : {kErrorInvalidParameter, kErrorBusyDrive, kErrorBusy, kErrorGenFailure,
                                      kErrorDeviceNotConnected}) {
      refusals.push_back({board.Name, error, false});
    }
    // A refused reply read leaves the adapter open only with these.
    for (const std::uint32_t error : {kErrorInvalidParameter, kErrorBusyDrive, kErrorBusy}) {
      refusals.push_back({board.Name, error, true});
    }
    // A refusal that keeps the adapter open, with the pages sent one block at a time.
    refusals.push_back({board.Name, kErrorInvalidParameter, false, true});
    // Refused reply reads in a verified update, whose read-back goes as
    // queued runs of read commands.
    for (const std::uint32_t error : {kErrorInvalidParameter, kErrorBusyDrive, kErrorBusy}) {
      refusals.push_back({board.Name, error, true, false, true});
    }
    // An update that compares first: its reads of the board refused or
    // dropped as any other request.
    for (const std::uint32_t error : {kErrorInvalidParameter, kErrorDeviceNotConnected}) {
      refusals.push_back({board.Name, error, false, false, false, true});
    }
    refusals.push_back({board.Name, kErrorBusy, true, false, false, true});
  }
  return refusals;
}

std::string RefusalName(const ::testing::TestParamInfo<TRefusal>& info) {
  return info.param.Board + (info.param.ReplyReadOnly ? "_ReplyRead_" : "_AnyRequest_") +
         std::to_string(info.param.Error) + (info.param.OneByOne ? "_OneByOne" : "") +
         (info.param.Verify ? "_Verified" : "") + (info.param.Compared ? "_ComparedFirst" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryBoardAndError, RefusedRequest, ::testing::ValuesIn(Refusals()), RefusalName);

// The hold of the controller's CPU is refused: the loader goes into the RAM of
// a running program and corrupts it. The run must not end in success, and the
// board keeps what it held.
TEST(RefusedHold, CodeWrittenUnderARunningCpuEndsWithTheError) {
  const sim::TBoardProfile& board = test::SweepBoards().front().Profile;
  TSweepMachine machine(board);
  const auto original = machine.Board->Eeprom.Bytes();
  TProgramStart start(machine);
  machine.Board->Faults.Refusals.push_back({sim::kDriverVendorRequest, kErrorBusy, machine.Board->RequestsReceived, 1});
  EXPECT_FALSE(start.Run(test::kAllSteps)) << test::Tail(start.Window.Lines);
  ASSERT_FALSE(start.Window.Messages.empty());
  EXPECT_EQ(start.FailureNotTold(), "") << test::Tail(start.Window.Lines);
  machine.PowerCycle();
  EXPECT_TRUE(machine.Board->Eeprom.Bytes() == original);
  EXPECT_EQ(machine.Board->Code, sim::TCodeKind::Firmware);
}

class FlakyEeprom : public ::testing::TestWithParam<std::string> {};

TEST_P(FlakyEeprom, CellsThatNeedSeveralAttemptsStillEndInACorrectBoard) {
  const test::TSweepBoard& sweep = test::SweepBoardNamed(GetParam());
  const TBoardContent expected = test::FullyUpdated(sweep.Profile);
  const std::size_t base = sim::ProfileSettingsBase(sweep.Profile);
  TSweepMachine machine(sweep.Profile);
  // Cells in the firmware image, the boot sequence, the entry table, the
  // calibration bytes, the ident and the device flags: some take a write only
  // at the fourth try, some give no answer to their first reads.
  for (std::size_t address : {std::size_t{0x0000}, std::size_t{0x0005}, std::size_t{0x0800}, std::size_t{0x1C10},
                              std::size_t{0x1B12}, base + 440, base + 397}) {
    machine.Board->Eeprom.SetCellFault(static_cast<std::uint16_t>(address),
                                       sim::TVirtualEeprom::TCellFault::FailsFirstWrites, 3);
  }
  for (std::size_t address : {base + 289 + 6, base + 392, std::size_t{0x1C20}}) {
    machine.Board->Eeprom.SetCellFault(static_cast<std::uint16_t>(address),
                                       sim::TVirtualEeprom::TCellFault::AnswersNoFirstReads, 5);
  }
  TProgramStart start(machine);
  EXPECT_TRUE(start.Run(test::kAllSteps)) << test::Tail(start.Window.Lines);
  machine.PowerCycle();
  EXPECT_TRUE(test::ContentOf(machine) == expected);
}

// A cell that never takes its write, never reads the same twice, or never
// answers (the firmware sends empty replies): the run ends with the error
// message, the board boots as the boot rules allow, and no byte that no step
// writes has changed.
TEST_P(FlakyEeprom, CellsThatNeverWorkEndWithTheErrorAndAnAllowedBoard) {
  const test::TSweepBoard& sweep = test::SweepBoardNamed(GetParam());
  const std::size_t base = sim::ProfileSettingsBase(sweep.Profile);
  using TFault = sim::TVirtualEeprom::TCellFault;
  struct Case {
    const char* what;
    std::size_t address;
    TFault fault;
    std::uint8_t marker;  // byte 0 afterwards
  } const cases[] = {
      {"firmware byte never written", 0x0100, TFault::IgnoresWrites, 0xFF},
      {"firmware byte never read alike", 0x0100, TFault::ReadsNeverAgree, 0xFF},
      {"firmware byte never answers", 0x0100, TFault::NeverAnswersReads, 0xFF},
      {"calibration byte never written", base + 441, TFault::IgnoresWrites, 0xC2},
      {"ident byte never read alike", base + 289 + 2, TFault::ReadsNeverAgree, 0xC2},
      {"ident byte never answers", base + 289 + 2, TFault::NeverAnswersReads, 0xC2},
      {"device flags never read alike", base + 392, TFault::ReadsNeverAgree, 0xC2},
      {"sclk code never answers", base + 397, TFault::NeverAnswersReads, 0xC2},
  };
  const std::set<std::size_t> untouchable =
      test::UntouchableBytes(sweep.Profile, static_cast<std::size_t>(ControllerFirmware(sweep.FirmwareNumber).Size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSweepMachine machine(sweep.Profile);
    const auto original = machine.Board->Eeprom.Bytes();
    machine.Board->Eeprom.SetCellFault(static_cast<std::uint16_t>(c.address), c.fault);
    if (c.fault == TFault::IgnoresWrites) machine.Board->Eeprom.Bytes()[c.address] ^= 0x5A;  // holds a wrong value
    TProgramStart start(machine);
    EXPECT_FALSE(start.Run(test::kAllSteps)) << test::Tail(start.Window.Lines);
    ASSERT_FALSE(start.Window.Messages.empty());
    EXPECT_EQ(start.FailureNotTold(), "") << test::Tail(start.Window.Lines);
    machine.PowerCycle();
    EXPECT_EQ(machine.Board->Eeprom.Bytes()[0], c.marker) << std::hex << c.address;
    for (std::size_t address : untouchable) {
      if (address == c.address) continue;
      if (machine.Board->Eeprom.Bytes()[address] != original[address]) {
        ADD_FAILURE() << "EEPROM byte " << std::hex << address << " changed";
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, FlakyEeprom,
                         ::testing::Values("standard_cii", "standard_ci", "standard_ciii_rev16"));

}  // namespace
}  // namespace velmarin
