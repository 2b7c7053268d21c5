#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "images/image_catalogue.h"
#include "link/adapter.h"
#include "earlier_build.h"
#include "sweep_machine.h"

namespace velmarin {
namespace {

using test::TBoardContent;
using test::TEarlierBuild;
using test::EarlierBuildOf;
using test::HoldEarlierBuild;
using test::TProgramStart;
using test::TSweepMachine;

struct TTally {
  int Cuts = 0;
  int ReportedSuccess = 0;
  int RecoveredByDefaultRun = 0;
  int NeededRecoverySteps = 0;
};

// One update with the power cut at a request, and the board plugged in again:
// a success is only told over a board that is as a full update leaves it, and
// a failure with its reason.
void RunCutAt(TSweepMachine& machine, const TStepSelection& steps, std::uint64_t cut, const TBoardContent& expected,
              TTally& tally) {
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

// Recovery as docs/recovering.md tells it: a board that comes up as a controller
// without firmware first gets its firmware alone, then a power cycle; then
// the full update, answering the unknown-device question with the board's
// type. True when it needed more than the default run.
bool RecoverAsTheReadmeTells(TSweepMachine& machine, const test::TSweepBoard& sweep, const TStepSelection& steps,
                             bool compared) {
  bool recoverySteps = false;
  auto start = std::make_unique<TProgramStart>(machine);
  EXPECT_TRUE(start->Found);
  if (!start->Found) return true;
  if (start->Link.Adapter(0)->DeviceKind == kKindBareController) {
    recoverySteps = true;
    const TStepSelection firmware = compared ? test::ComparedFirst(test::kFirmwareOnly) : test::kFirmwareOnly;
    EXPECT_TRUE(start->Run(firmware, sweep.DeviceType)) << "firmware alone:\n" << test::Tail(start->Window.Lines);
    machine.PowerCycle();
    start = std::make_unique<TProgramStart>(machine);
  }
  EXPECT_TRUE(start->Run(steps, sweep.DeviceType)) << "full update after the cut:\n"
                                                    << test::Tail(start->Window.Lines);
  const auto& dialogs = start->Window.Dialogs;
  return recoverySteps || std::find(dialogs.begin(), dialogs.end(), "devicetype") != dialogs.end();
}

// Power cut at points spread over one phase of a full update, each followed by
// the recovery docs/recovering.md gives. queued: the configuration device's pages go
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
    RunCutAt(machine, steps, cut, expected, tally);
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

    const bool recoverySteps = RecoverAsTheReadmeTells(machine, sweep, steps, compared);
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

// Power cut while an update that compares first writes the bytes of the
// firmware that differ from the earlier build the board holds: at points
// spread over the step's writing, from the boot marker written invalid to it
// written valid. Each cut leaves the earlier build whole or no firmware that
// boots, and the recovery leaves what a full rewrite of the same board leaves.
void SweepCutsWhileDifferingFirmwareIsWritten(const std::string& boardName, int points) {
  const test::TSweepBoard& sweep = test::SweepBoardNamed(boardName);
  const sim::TBoardProfile& board = sweep.Profile;
  const TEarlierBuild& earlier = EarlierBuildOf(sweep.FirmwareNumber, 3);
  const TControllerFirmwareImage image = ControllerFirmware(sweep.FirmwareNumber);
  const std::size_t size = static_cast<std::size_t>(image.Size);
  const TStepSelection steps = test::ComparedFirst(test::kAllSteps);

  // The full rewrite's end state, and where the step's writing lies.
  std::array<std::uint8_t, 3> newVersion{};
  TBoardContent expected;
  {
    TSweepMachine machine(board);
    HoldEarlierBuild(machine, earlier);
    ASSERT_EQ(machine.Board->Code, sim::TCodeKind::Firmware);
    ASSERT_EQ(machine.Board->FirmwareVersion, earlier.Version);
    TProgramStart start(machine);
    ASSERT_TRUE(start.Run(test::kAllSteps)) << test::Tail(start.Window.Lines);
    machine.PowerCycle();
    newVersion = machine.Board->FirmwareVersion;
    expected = test::ContentOf(machine);
  }
  std::uint64_t writingStarts = 0;
  std::uint64_t stepEnds = 0;
  std::int64_t differing = 0;
  {
    TSweepMachine machine(board);
    HoldEarlierBuild(machine, earlier);
    TProgramStart start(machine);
    bool inStep = false;
    start.Window.OnLog = [&](const std::string& line) {
      if (line == "*** Update Firmware ***") inStep = true;
      if (inStep && line.find(" bytes differ: only these are written") != std::string::npos) {
        differing = std::stoll(line);
      }
      if (inStep && writingStarts == 0 && line == "try with delay (0) ...") {
        writingStarts = machine.Board->RequestsReceived + 1;
      }
      if (inStep && line == "*** Update Calibration Values ***") {
        stepEnds = machine.Board->RequestsReceived;
        inStep = false;
      }
    };
    ASSERT_TRUE(start.Run(steps)) << test::Tail(start.Window.Lines);
    ASSERT_TRUE(test::ContentOf(machine) == expected) << "the compared update leaves what the full rewrite leaves";
  }
  // Most of the firmware differs, not the odd byte.
  ASSERT_GT(differing, static_cast<std::int64_t>(size / 4));
  ASSERT_GT(writingStarts, 0u);
  ASSERT_GT(stepEnds, writingStarts);
  const std::set<std::size_t> untouchable = test::UntouchableBytes(board, size);

  TTally tally;
  int earlierWhole = 0;
  int newWhole = 0;
  int noneBoots = 0;
  std::vector<std::uint64_t> cuts = test::Spread(writingStarts, stepEnds - 1, points);
  // The last compare read, the first bytes after the invalid marker, and the
  // valid marker last.
  for (std::uint64_t extra : {writingStarts - 1, writingStarts + 1, writingStarts + 2, stepEnds - 2}) {
    cuts.push_back(extra);
  }
  for (const std::uint64_t cut : std::set<std::uint64_t>(cuts.begin(), cuts.end())) {
    SCOPED_TRACE("writing the differing firmware, power cut at request " + std::to_string(cut));
    TSweepMachine machine(board);
    HoldEarlierBuild(machine, earlier);
    const auto original = machine.Board->Eeprom.Bytes();
    ++tally.Cuts;
    RunCutAt(machine, steps, cut, expected, tally);
    // A valid marker stands over a whole image only: the earlier build, or the
    // new firmware once its last byte is written.
    const auto& bytes = machine.Board->Eeprom.Bytes();
    const std::uint8_t marker = bytes[0];
    EXPECT_TRUE(marker == 0xC2 || marker == 0xC0 || marker == 0xFF) << int{marker};
    if (marker == 0xC2) {
      const bool earlierImage = std::memcmp(bytes.data(), earlier.Image.data(), size) == 0;
      const bool newImage = std::memcmp(bytes.data(), image.Data, size) == 0;
      EXPECT_TRUE(earlierImage || newImage) << "a valid boot marker over half an image";
      EXPECT_EQ(machine.Board->Code, sim::TCodeKind::Firmware);
      const bool oldOrNew = machine.Board->FirmwareVersion == earlier.Version ||
                            machine.Board->FirmwareVersion == newVersion;
      EXPECT_TRUE(oldOrNew) << "the board boots its earlier or its new firmware";
      if (earlierImage) ++earlierWhole;
      if (newImage) ++newWhole;
    } else {
      EXPECT_NE(machine.Board->Code, sim::TCodeKind::Firmware) << "firmware boots under an invalid marker";
      ++noneBoots;
    }
    for (std::size_t address : untouchable) {
      if (bytes[address] != original[address]) {
        ADD_FAILURE() << "EEPROM byte " << std::hex << address << " changed";
        break;
      }
    }

    const bool recoverySteps = RecoverAsTheReadmeTells(machine, sweep, steps, true);
    machine.PowerCycle();
    const bool recovered = test::ContentOf(machine) == expected;
    EXPECT_TRUE(recovered) << "the board is not left as the full rewrite leaves it after recovery";
    if (recovered && !recoverySteps) ++tally.RecoveredByDefaultRun;
    if (recovered && recoverySteps) ++tally.NeededRecoverySteps;
  }
  std::cout << "[power cut] " << sweep.Name << ", Firmware over an earlier build (" << differing << " of " << size
            << " bytes differ), compared first: " << tally.Cuts << " cut points, " << earlierWhole
            << " left the earlier build, " << newWhole << " the new firmware, " << noneBoots << " left no firmware that boots, " << tally.ReportedSuccess
            << " reported success, " << tally.RecoveredByDefaultRun << " recovered with the default run, "
            << tally.NeededRecoverySteps << " needed the recovery steps" << std::endl;
}

class PowerCutOverEarlierFirmware : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(PowerCutOverEarlierFirmware, EveryCutWhileDifferingBytesAreWrittenLeavesAWholeImageOrNone) {
  SweepCutsWhileDifferingFirmwareIsWritten(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, PowerCutOverEarlierFirmware,
                         ::testing::Values(std::make_tuple("standard_cii", 24), std::make_tuple("standard_ci", 16),
                                           std::make_tuple("standard_ciii_rev16", 16)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& info) {
                           return std::get<0>(info.param);
                         });

}  // namespace
}  // namespace velmarin
