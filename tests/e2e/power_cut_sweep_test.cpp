#include <gtest/gtest.h>

#include <iostream>

#include "images/image_catalogue.h"
#include "link/adapter.h"
#include "sweep_machine.h"

namespace velmarin {
namespace {

using test::TBoardContent;
using test::TProgramStart;
using test::TSweepMachine;

struct TTally {
  int Cuts = 0;
  int ReportedSuccess = 0;
  int RecoveredByDefaultRun = 0;
  int NeededRecoverySteps = 0;
};

// Power cut at points spread over one phase of a full update, each followed by
// the recovery the README gives. queued: the configuration device's pages go
// as queued runs (as through libusb) or one block at a time (as on Windows).
// verify: the update and the recovery read the configuration device back
// (queued reads, when queued).
// compared: the update and the recovery compare first and write only what
// differs.
void SweepPowerCuts(const std::string& boardName, std::size_t phase, bool queued, bool verify = false,
                    bool compared = false) {
  const test::TSweepBoard& sweep = test::SweepBoardNamed(boardName);
  const sim::TBoardProfile& board = sweep.Profile;
  TStepSelection steps = verify ? test::Verified(test::kAllSteps) : test::kAllSteps;
  if (compared) steps = test::ComparedFirst(steps);
  const test::TPhases phases = test::MeasurePhases(board, steps);
  std::array<std::uint8_t, 3> newVersion{};
  const TBoardContent expected = test::FullyUpdated(board, &newVersion);
  ASSERT_EQ(phases.Starts.size(), 7u);
  const std::uint64_t first = phases.Starts[phase];
  const std::uint64_t last = (phase + 1 < phases.Starts.size() ? phases.Starts[phase + 1] : phases.End) - 1;
  const std::set<std::size_t> untouchable =
      test::UntouchableBytes(board, static_cast<std::size_t>(ControllerFirmware(sweep.FirmwareNumber).Size));

  TTally tally;
  for (const std::uint64_t cut : test::Spread(first, last, sweep.PointsPerPhase)) {
    SCOPED_TRACE(phases.Names[phase] + ", power cut at request " + std::to_string(cut));
    TSweepMachine machine(board);
    machine.Bus.QueuedWrites = queued;
    const auto original = machine.Board->Eeprom.Bytes();
    ++tally.Cuts;
    {
      TProgramStart start(machine);
      machine.Board->Faults.PowerCutAtRequest = cut;
      const bool success = start.Run(steps);
      machine.Board->Faults.PowerCutAtRequest.reset();
      machine.Bus.Plug("board");
      if (success) {
        ++tally.ReportedSuccess;
        EXPECT_TRUE(test::ContentOf(machine) == expected) << "success reported over a board that differs";
      } else {
        EXPECT_EQ(start.FailureNotTold(), "") << test::Tail(start.Window.Lines);
      }
    }
    // The board comes up as the boot rules allow: its firmware, or ids only, or nothing.
    const std::uint8_t marker = machine.Board->Eeprom.Bytes()[0];
    EXPECT_TRUE(marker == 0xC2 || marker == 0xC0 || marker == 0xFF) << int{marker};
    if (marker == 0xC2) {
      EXPECT_EQ(machine.Board->Code, sim::TCodeKind::Firmware);
      const bool oldOrNew = machine.Board->FirmwareVersion == board.FirmwareVersion ||
                            machine.Board->FirmwareVersion == newVersion;
      EXPECT_TRUE(oldOrNew) << "the board boots its old or its new firmware";
    }
    for (std::size_t address : untouchable) {
      if (machine.Board->Eeprom.Bytes()[address] != original[address]) {
        ADD_FAILURE() << "EEPROM byte " << std::hex << address << " changed";
        break;
      }
    }

    // Recovery as the README tells it: a board that comes up as a controller
    // without firmware first gets its firmware alone, then a power cycle; then
    // the full update, answering the unknown-device question with the board's type.
    bool recoverySteps = false;
    {
      auto start = std::make_unique<TProgramStart>(machine);
      ASSERT_TRUE(start->Found);
      if (start->Link.Adapter(0)->DeviceKind == kKindBareController) {
        recoverySteps = true;
        const TStepSelection firmware = compared ? test::ComparedFirst(test::kFirmwareOnly) : test::kFirmwareOnly;
        EXPECT_TRUE(start->Run(firmware, sweep.DeviceType)) << "firmware alone:\n"
                                                                  << test::Tail(start->Window.Lines);
        machine.PowerCycle();
        start = std::make_unique<TProgramStart>(machine);
      }
      EXPECT_TRUE(start->Run(steps, sweep.DeviceType)) << "full update after the cut:\n"
                                                          << test::Tail(start->Window.Lines);
      const auto& dialogs = start->Window.Dialogs;
      recoverySteps = recoverySteps || std::find(dialogs.begin(), dialogs.end(), "devicetype") != dialogs.end();
    }
    machine.PowerCycle();
    const bool recovered = test::ContentOf(machine) == expected;
    EXPECT_TRUE(recovered) << "the board is not fully updated after recovery";
    if (recovered && !recoverySteps) ++tally.RecoveredByDefaultRun;
    if (recovered && recoverySteps) ++tally.NeededRecoverySteps;
  }
  std::cout << "[power cut] " << sweep.Name << ", " << phases.Names[phase] << (queued ? "" : ", one block at a time")
            << (verify ? ", verified" : "") << (compared ? ", compared first" : "")
            << ": " << tally.Cuts << " cut points, " << tally.ReportedSuccess
            << " reported success, " << tally.RecoveredByDefaultRun << " recovered with the default run, "
            << tally.NeededRecoverySteps << " needed the recovery steps" << std::endl;
}

class PowerCut : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(PowerCut, EveryCutPointOfThePhaseRecovers) {
  SweepPowerCuts(std::get<0>(GetParam()), static_cast<std::size_t>(std::get<1>(GetParam())), true);
}

// The RPD step once more with every block waiting for its round trip.
class PowerCutOneByOne : public ::testing::TestWithParam<std::string> {};

TEST_P(PowerCutOneByOne, EveryCutPointOfTheRpdStepRecovers) { SweepPowerCuts(GetParam(), 2, false); }

INSTANTIATE_TEST_SUITE_P(EveryBoard, PowerCutOneByOne,
                         ::testing::Values("standard_cii", "standard_ci", "standard_ciii_rev16"));

// The RPD step of a verified update, its read-back going as queued runs of
// read commands: a cut while writing or while reading back.
class PowerCutVerified : public ::testing::TestWithParam<std::string> {};

TEST_P(PowerCutVerified, EveryCutPointOfTheRpdStepAndItsReadBackRecovers) { SweepPowerCuts(GetParam(), 2, true, true); }

INSTANTIATE_TEST_SUITE_P(EveryBoard, PowerCutVerified,
                         ::testing::Values("standard_cii", "standard_ci", "standard_ciii_rev16"));

// The writing steps of an update that compares first: a cut while a step
// reads the board or writes what differs, the boot marker still written
// invalid first and valid last.
class PowerCutComparedFirst : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(PowerCutComparedFirst, EveryCutPointOfTheStepRecovers) {
  SweepPowerCuts(std::get<0>(GetParam()), static_cast<std::size_t>(std::get<1>(GetParam())), true, false, true);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::string, int>>& info) {
  static const char* const kNames[] = {"Preparation", "Flashdata", "Rpd", "Firmware", "Calibration", "DacData",
                                       "AlteraData"};
  return std::get<0>(info.param) + "_" + kNames[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryBoardAndPhase, PowerCut,
                         ::testing::Combine(::testing::Values("standard_cii", "standard_ci", "standard_ciii_rev16"),
                                            ::testing::Range(0, 7)),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(EveryBoardAndWritingStep, PowerCutComparedFirst,
                         ::testing::Combine(::testing::Values("standard_cii", "standard_ci", "standard_ciii_rev16"),
                                            ::testing::Range(1, 5)),
                         CaseName);

}  // namespace
}  // namespace velmarin
