// Updates that compare first: each writing step reads what the board holds
// and writes only what differs, leaving the board as a full rewrite does.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "images/image_catalogue.h"
#include "sweep_machine.h"

namespace velmarin {
namespace {

using test::TBoardContent;
using test::TProgramStart;
using test::TSweepMachine;

using test::ComparedFirst;

// A board brought fully up to date by a full update, and started again.
std::unique_ptr<TSweepMachine> UpdatedMachine(const sim::TBoardProfile& profile) {
  auto machine = std::make_unique<TSweepMachine>(profile);
  {
    TProgramStart start(*machine);
    EXPECT_TRUE(start.Run(test::kAllSteps)) << test::Tail(start.Window.Lines);
  }
  machine->PowerCycle();
  return machine;
}

enum class TMemory { Eeprom, Epcs };

// One byte of a fully updated board made to differ, and the step that is to
// write it back.
struct TDifference {
  const char* Name;
  TMemory Memory;
  std::size_t Address;
  const char* Step;
  int EepromWrites;  // write requests to the EEPROM it takes (-1: none of the EEPROM's)
};

std::vector<TDifference> Differences(const test::TSweepBoard& board) {
  const auto firmwareSize = static_cast<std::size_t>(ControllerFirmware(board.FirmwareNumber).Size);
  const std::size_t base = sim::ProfileSettingsBase(board.Profile);
  std::vector<TDifference> cases = {
      // Firmware bytes: the marker goes invalid first and valid last around them.
      {"FirmwareStart", TMemory::Eeprom, 1, "Firmware", 3},
      {"FirmwareMiddle", TMemory::Eeprom, firmwareSize / 2, "Firmware", 3},
      {"FirmwareEnd", TMemory::Eeprom, firmwareSize - 1, "Firmware", 3},
      {"CalibrationByte456", TMemory::Eeprom, base + 456, "Calibration Values", 1},
      {"CalibrationByte457", TMemory::Eeprom, base + 457, "Calibration Values", 1},
      {"ConfigurationStart", TMemory::Epcs, 0, "RPD", -1},
      {"ConfigurationMiddle", TMemory::Epcs, 0x8000, "RPD", -1},
      {"ConfigurationLastByte", TMemory::Epcs, board.Name == "standard_ciii_rev16" ? 0x7FFFFu : 0x1FFFFu, "RPD", -1},
  };
  if (board.Profile.FirmwareVersion[1] >= 8) {
    // The second command protocol's boot sequence block.
    cases.push_back({"BootSequenceStart", TMemory::Eeprom, 0x1C00, "Flashdata", 1});
    cases.push_back({"BootSequenceMiddle", TMemory::Eeprom, 0x1C80, "Flashdata", 1});
    cases.push_back({"BootSequenceEnd", TMemory::Eeprom, 0x1CFF, "Flashdata", 1});
  }
  return cases;
}

struct TRunCounts {
  std::uint64_t EepromWrites = 0;
  std::uint64_t PagesProgrammed = 0;
  std::uint64_t BulkErases = 0;
};

TRunCounts CountsOf(TSweepMachine& machine) {
  return {machine.Board->Eeprom.AcceptedWrites, machine.Board->Epcs.PagesProgrammed, machine.Board->Epcs.BulkErases};
}

std::map<std::string, TStepRecord> StepsOf(const TProgramStart& start) {
  std::map<std::string, TStepRecord> steps;
  if (start.Engine.LastRun().Boards.empty()) return steps;
  for (const TStepRecord& step : start.Engine.LastRun().Boards.back().Steps) steps[step.Name] = step;
  return steps;
}

class CompareFirst : public ::testing::TestWithParam<std::string> {};

// A board that holds everything already: no step writes, each is up to date,
// and the board is a successful one.
TEST_P(CompareFirst, AnUpToDateBoardIsNotWrittenAtAll) {
  const test::TSweepBoard& board = test::SweepBoardNamed(GetParam());
  const TBoardContent expected = test::FullyUpdated(board.Profile);
  auto machine = UpdatedMachine(board.Profile);
  const TRunCounts before = CountsOf(*machine);
  {
    TProgramStart start(*machine);
    EXPECT_TRUE(start.Run(ComparedFirst(test::kAllSteps))) << test::Tail(start.Window.Lines);
    const TRunCounts after = CountsOf(*machine);
    EXPECT_EQ(after.EepromWrites, before.EepromWrites);
    EXPECT_EQ(after.PagesProgrammed, before.PagesProgrammed);
    EXPECT_EQ(after.BulkErases, before.BulkErases);
    const auto steps = StepsOf(start);
    EXPECT_EQ(steps.size(), 6u);
    for (const auto& [name, step] : steps) {
      EXPECT_EQ(step.Result, "up to date") << name;
      EXPECT_EQ(step.BytesWritten, 0u) << name;
    }
    const auto& lines = start.Window.Lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kAlreadyUpToDate), 6) << test::Tail(lines, 40);
    EXPECT_EQ(start.Engine.LastRun().Boards.back().Result, "ok");
  }
  machine->PowerCycle();
  EXPECT_TRUE(test::ContentOf(*machine) == expected);
}

// One byte made to differ at the start, in the middle or at the end of what a
// step writes: that step writes it alone (the configuration device: erased
// and written whole), every other step is up to date, and the board ends as a
// full rewrite leaves it.
TEST_P(CompareFirst, OneByteThatDiffersIsAllThatIsWritten) {
  const test::TSweepBoard& board = test::SweepBoardNamed(GetParam());
  const TBoardContent expected = test::FullyUpdated(board.Profile);
  for (const TDifference& difference : Differences(board)) {
    SCOPED_TRACE(difference.Name);
    auto machine = UpdatedMachine(board.Profile);
    if (difference.Memory == TMemory::Eeprom) {
      machine->Board->Eeprom.Bytes()[difference.Address] ^= 0x5A;
    } else {
      std::vector<std::uint8_t>& epcs = machine->Board->Epcs.RawMemory();
      ASSERT_LT(difference.Address, epcs.size());
      epcs[difference.Address] ^= 0x5A;
    }
    const TRunCounts before = CountsOf(*machine);
    {
      TProgramStart start(*machine);
      EXPECT_TRUE(start.Run(ComparedFirst(test::kAllSteps))) << test::Tail(start.Window.Lines);
      const TRunCounts after = CountsOf(*machine);
      const auto steps = StepsOf(start);
      for (const auto& [name, step] : steps) {
        if (name == difference.Step) {
          EXPECT_EQ(step.Result, "ok") << name;
          EXPECT_GT(step.BytesWritten, 0u) << name;
        } else {
          EXPECT_EQ(step.Result, "up to date") << name;
          EXPECT_EQ(step.BytesWritten, 0u) << name;
        }
      }
      if (difference.Memory == TMemory::Eeprom) {
        EXPECT_EQ(after.EepromWrites - before.EepromWrites, static_cast<std::uint64_t>(difference.EepromWrites));
        EXPECT_EQ(steps.at(difference.Step).BytesWritten, static_cast<std::uint64_t>(difference.EepromWrites));
        EXPECT_EQ(after.PagesProgrammed, before.PagesProgrammed);
        EXPECT_EQ(after.BulkErases, before.BulkErases);
      } else {
        EXPECT_EQ(after.EepromWrites, before.EepromWrites);
        EXPECT_EQ(after.BulkErases - before.BulkErases, 1u);
        EXPECT_EQ(steps.at("RPD").BytesWritten, 256 * (after.PagesProgrammed - before.PagesProgrammed));
      }
    }
    machine->PowerCycle();
    EXPECT_TRUE(test::ContentOf(*machine) == expected) << "the board differs from a full rewrite";
  }
}

// Every byte of the firmware image (but its marker) and of the configuration
// device made to differ from what the board held.
void MakeDifferEverywhere(TSweepMachine& machine, const test::TSweepBoard& board) {
  const std::int64_t size = ControllerFirmware(board.FirmwareNumber).Size;
  for (std::int64_t address = 1; address < size; ++address) {
    machine.Board->Eeprom.Bytes()[static_cast<std::size_t>(address)] ^= 0xA5;
  }
  for (std::uint8_t& byte : machine.Board->Epcs.RawMemory()) byte ^= 0xA5;
}

// A board whose every step has work, its firmware and its configuration
// device differing in every byte: compared first, it ends as a full rewrite
// leaves it, and writes no more than the full rewrite does.
TEST_P(CompareFirst, ABoardThatDiffersEverywhereEndsAsAFullRewrite) {
  const test::TSweepBoard& board = test::SweepBoardNamed(GetParam());
  TRunCounts forced;
  const TBoardContent expected = [&] {
    TSweepMachine machine(board.Profile);
    MakeDifferEverywhere(machine, board);
    TProgramStart start(machine);
    EXPECT_TRUE(start.Run(test::kAllSteps));
    forced = CountsOf(machine);
    machine.PowerCycle();
    return test::ContentOf(machine);
  }();
  TSweepMachine machine(board.Profile);
  MakeDifferEverywhere(machine, board);
  {
    TProgramStart start(machine);
    EXPECT_TRUE(start.Run(ComparedFirst(test::kAllSteps))) << test::Tail(start.Window.Lines);
    const TRunCounts compared = CountsOf(machine);
    EXPECT_LE(compared.EepromWrites, forced.EepromWrites);
    EXPECT_EQ(compared.PagesProgrammed, forced.PagesProgrammed);
    EXPECT_EQ(compared.BulkErases, forced.BulkErases);
    const auto steps = StepsOf(start);
    for (const char* name : {"RPD", "Firmware"}) EXPECT_EQ(steps.at(name).Result, "ok") << name;
    EXPECT_EQ(steps.at("Firmware").BytesWritten,
              static_cast<std::uint64_t>(ControllerFirmware(board.FirmwareNumber).Size) + 1);
  }
  machine.PowerCycle();
  EXPECT_TRUE(test::ContentOf(machine) == expected);
}

// A board whose memory cannot be read for the compare fails the step with
// its reason, and nothing is written after the refused read.
TEST_P(CompareFirst, ABoardThatCannotBeReadForTheCompareFailsAndIsNotWritten) {
  const test::TSweepBoard& board = test::SweepBoardNamed(GetParam());
  auto machine = UpdatedMachine(board.Profile);
  // The firmware's last byte never answers its read: the compare cannot end.
  const auto last = static_cast<std::uint16_t>(ControllerFirmware(board.FirmwareNumber).Size - 1);
  machine->Board->Eeprom.Bytes()[1] ^= 0x5A;
  machine->Board->Eeprom.SetCellFault(last, sim::TVirtualEeprom::TCellFault::NeverAnswersReads);
  const auto original = machine->Board->Eeprom.Bytes();
  const TRunCounts before = CountsOf(*machine);
  TProgramStart start(*machine);
  EXPECT_FALSE(start.Run(ComparedFirst(test::kFirmwareOnly)));
  EXPECT_EQ(start.FailureNotTold(), "") << test::Tail(start.Window.Lines);
  const TBoardPassRecord& pass = start.Engine.LastRun().Boards.back();
  EXPECT_EQ(pass.Reason.Code, TReasonCode::BoardRefused);
  EXPECT_EQ(pass.Reason.Sentence, std::string(kCompareUnread).substr(3));
  EXPECT_EQ(CountsOf(*machine).EepromWrites, before.EepromWrites);
  EXPECT_TRUE(machine->Board->Eeprom.Bytes() == original);
}

// Read-side faults while the firmware is compared, around a byte that
// differs: a cell that answers late is read again and the compare goes on; a
// cell whose reads never agree fails the step before anything is written.
TEST_P(CompareFirst, ReadFaultsDuringTheCompareAreReadAgainOrFailTheStep) {
  const test::TSweepBoard& board = test::SweepBoardNamed(GetParam());
  const TBoardContent expected = test::FullyUpdated(board.Profile);
  const auto size = static_cast<std::uint16_t>(ControllerFirmware(board.FirmwareNumber).Size);
  struct TCase {
    const char* Name;
    std::uint16_t Cell;
    sim::TVirtualEeprom::TCellFault Fault;
    int Count;
    bool Succeeds;
  } const cases[] = {
      {"FirstByteAnswersLate", 0, sim::TVirtualEeprom::TCellFault::AnswersNoFirstReads, 3, true},
      {"DifferingByteAnswersLate", 1, sim::TVirtualEeprom::TCellFault::AnswersNoFirstReads, 5, true},
      {"LastByteAnswersLate", static_cast<std::uint16_t>(size - 1), sim::TVirtualEeprom::TCellFault::AnswersNoFirstReads,
       2, true},
      {"MiddleByteNeverAgrees", static_cast<std::uint16_t>(size / 2), sim::TVirtualEeprom::TCellFault::ReadsNeverAgree, 0,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto machine = UpdatedMachine(board.Profile);
    machine->Board->Eeprom.Bytes()[1] ^= 0x5A;
    machine->Board->Eeprom.SetCellFault(c.Cell, c.Fault, c.Count);
    const auto original = machine->Board->Eeprom.Bytes();
    const TRunCounts before = CountsOf(*machine);
    TProgramStart start(*machine);
    EXPECT_EQ(start.Run(ComparedFirst(test::kFirmwareOnly)), c.Succeeds) << test::Tail(start.Window.Lines);
    if (c.Succeeds) {
      // The differing byte, and the marker's two writes around it.
      EXPECT_EQ(CountsOf(*machine).EepromWrites, before.EepromWrites + 3);
      EXPECT_EQ(StepsOf(start).at("Firmware").BytesWritten, 3u);
      machine->Board->Eeprom.ClearCellFaults();
      machine->PowerCycle();
      EXPECT_TRUE(test::ContentOf(*machine).Eeprom == expected.Eeprom);
    } else {
      EXPECT_EQ(start.FailureNotTold(), "") << test::Tail(start.Window.Lines);
      EXPECT_EQ(CountsOf(*machine).EepromWrites, before.EepromWrites);
      EXPECT_TRUE(machine->Board->Eeprom.Bytes() == original);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, CompareFirst,
                         ::testing::Values("standard_cii", "standard_ci", "standard_ciii_rev16"));

// Boards whose own frontend revision the Altera Data step sets over their
// model's 1.2: compared first, each ends as the full update leaves it, from
// the factory and again once up to date; a board whose settings no other
// step changes is then not written at all (1.2 is not written in between).
// Rev. 1.5 boards have 1.4 set by their Flashdata step first, so their
// Altera Data step has its revision to write back on every update.
TEST(CompareFirstOwnRevision, TheBoardsOwnRevisionIsWrittenWithoutItsModelsInBetween) {
  const struct {
    const char* Profile;
    const char* Revision;
    bool UpToDateAgain;
  } cases[] = {
      {"standard-rev13-0349", "   Set Frontend Rev. 1.3", true},
      {"standard-rev15-0518", "   Set Frontend Rev. 1.4", false},
  };
  for (const auto& c : cases) {
    const sim::TBoardProfile* profile = sim::FindProfile(c.Profile);
    ASSERT_NE(profile, nullptr) << c.Profile;
    const TBoardContent expected = test::FullyUpdated(*profile);
    TSweepMachine machine(*profile);
    for (int pass = 0; pass < 2; ++pass) {
      {
        TProgramStart start(machine);
        EXPECT_TRUE(start.Run(ComparedFirst(test::kAllSteps))) << c.Profile << test::Tail(start.Window.Lines);
        const auto& lines = start.Window.Lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Set Frontend Rev. 1.2"), 1) << c.Profile;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.Revision), 1) << c.Profile;
        if (pass == 1 && c.UpToDateAgain) {
          EXPECT_EQ(StepsOf(start).at("Altera Data").Result, "up to date") << c.Profile << test::Tail(lines, 12);
          EXPECT_FALSE(start.Engine.LastRun().Boards.back().Changed.value_or(true)) << c.Profile;
        }
      }
      machine.PowerCycle();
      EXPECT_TRUE(test::ContentOf(machine) == expected) << c.Profile << " after pass " << pass + 1;
    }
  }
}

}  // namespace
}  // namespace velmarin
