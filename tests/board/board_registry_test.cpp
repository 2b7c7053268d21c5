/*
 * Checks opening, closing and identifying boards by index against simulated hardware. Each test
 * builds its own rig, most lay out a board from a named profile, and OpenBoard then reaches the
 * device through the link's adapter and fills the board record. The tests compare return values,
 * the adapter, the record and the bus transcript, whose size shows whether a call sent any
 * requests. Faults and EEPROM changes must be in place before the open they are meant to affect.
 */
#include <gtest/gtest.h>

#include "board/board_registry.h"
#include "link/board_link.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// The profile name must exist, because the lookup result is dereferenced directly. The returned
// reference lets a test add faults or edit the EEPROM before opening.
sim::TVirtualBoard& AddProfiled(TSimRig& rig, const std::string& name, const char* profileName) {
  const sim::TBoardProfile& profile = *sim::FindProfile(profileName);
  sim::TVirtualBoard& board = rig.AddBoard(name, profile.FirmwareVersion);
  sim::ApplyProfile(board, profile);
  return board;
}

TEST(OpenBoard, IndexesOutsideTheTableCreateNothing) {
  TSimRig rig;
  AddProfiled(rig, "a", "standard-cii");
  EXPECT_EQ(OpenBoard(rig.Link, 17), 0);
  EXPECT_EQ(OpenBoard(rig.Link, -1), 0);
  EXPECT_EQ(CloseBoard(rig.Link, 17), 0);
  for (const auto& slot : rig.Link.Adapters) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 0u);
}

TEST(OpenBoard, NestedOpensIdentifyOnce) {
  TSimRig rig;
  AddProfiled(rig, "a", "standard-cii");
  EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
  const std::size_t afterFirst = rig.Bus.Transcript().Size();
  EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
  EXPECT_EQ(rig.Bus.Transcript().Size(), afterFirst);
  // Two opens take two closes: the first returns 1 and leaves the board open, the second returns
  // 0, and further closes stay at 0.
  EXPECT_EQ(CloseBoard(rig.Link, 0), 1);
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
  EXPECT_EQ(CloseBoard(rig.Link, 0), 0);
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0));
  EXPECT_EQ(CloseBoard(rig.Link, 0), 0);
  EXPECT_EQ(CloseBoard(rig.Link, 5), 0);
}

TEST(OpenBoard, NoDevice) {
  TSimRig rig;
  EXPECT_EQ(OpenBoard(rig.Link, 0), 0);
  // Unlike an index outside the table, a valid index with no device still leaves an adapter in its
  // slot.
  EXPECT_NE(rig.Link.Adapter(0), nullptr);
  EXPECT_FALSE(rig.Link.Adapter(0)->IsOpen());
}

TEST(OpenBoard, DeviceDroppedWhileOpeningIsNotOpen) {
  TSimRig rig;
  // The refusal applies once, so the first open loses the device and the second succeeds with an
  // OpenCount of 1, not 2.
  AddProfiled(rig, "a", "standard-cii").Faults.Refusals.push_back({0x222051, kErrorGenFailure, 0, 1});
  EXPECT_EQ(OpenBoard(rig.Link, 0), 0);
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0));
  EXPECT_EQ(OpenBoard(rig.Link, 0), 1);  // the next open finds it again
  EXPECT_EQ(rig.Link.Adapter(0)->OpenCount, 1);
}

TEST(OpenBoard, DeviceLostDuringIdentificationIsNotOpen) {
  TSimRig rig;
  // Opening alone takes 7 requests, as OldFirmwareIsNotIdentified shows, so request 40 falls
  // within identification.
  AddProfiled(rig, "a", "standard-cii").Faults.UnplugAtRequest = 40;
  EXPECT_EQ(OpenBoard(rig.Link, 0), 0);
  EXPECT_FALSE(rig.Link.Adapter(0)->Identified);
}

TEST(OpenBoard, FreshIdentificationAfterTheLastClose) {
  TSimRig rig;
  sim::TVirtualBoard& board = AddProfiled(rig, "a", "standard-cii");
  ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
  EXPECT_EQ(rig.Link.Boards[0].Identification.DacTypeText, "BB7734");
  CloseBoard(rig.Link, 0);
  const char text[] = "BB8734";
  // The DAC text sits at offset 359 of the settings block at 0x1800, so these bytes go to 0x1967
  // through 0x196C.
  for (int i = 0; i < 6; ++i) board.Eeprom.Bytes()[0x1800 + 359 + i] = static_cast<std::uint8_t>(text[i]);
  EXPECT_EQ(rig.Link.Boards[0].Identification.DacTypeText, "BB7734");  // the record outlives the close
  ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
  EXPECT_EQ(rig.Link.Boards[0].Identification.DacTypeText, "BB8734");
  EXPECT_EQ(rig.Link.Boards[0].Identification.DacType, 4);
}

TEST(OpenBoard, OldFirmwareIsNotIdentified) {
  TSimRig rig;
  sim::TVirtualBoard& board = AddProfiled(rig, "a", "standard-ci");
  board.FirmwareVersion = {0, 2, 99};
  EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
  EXPECT_FALSE(rig.Link.Adapter(0)->Identified);
  EXPECT_EQ(rig.Link.Boards[0].Identification.ModuleIdent, "");
  EXPECT_EQ(rig.Bus.Transcript().Size(), 7u);  // the open's own requests only
}

TEST(OpenBoard, BoardIndexSixteenHasARecord) {
  TSimRig rig;
  AddProfiled(rig, "a", "count8-cii");
  // Board index 16 takes the 17th device; with one board only, index 16 finds nothing.
  EXPECT_EQ(OpenBoard(rig.Link, 16), 0);
  // Records run from 0 to 16, so 17 is the first index that gives null.
  EXPECT_NE(rig.Link.Board(16), nullptr);
  EXPECT_EQ(rig.Link.Board(17), nullptr);
}

TEST(OpenBoard, EepromThatCannotBeReadLeavesAnUninstalledDevice) {
  TSimRig rig;
  sim::TVirtualBoard& board = AddProfiled(rig, "a", "standard-cii");
  // These are offsets 161 to 431 of the settings block, which take in the product name at 257, the
  // date at 351 and the DAC text at 359.
  for (int a = 0x18A1; a <= 0x19AF; ++a) {
    board.Eeprom.SetCellFault(static_cast<std::uint16_t>(a), sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
  }
  EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
  const TBoard& record = rig.Link.Boards[0];
  EXPECT_EQ(record.Identification.BoardName, "Uninstalled Device");
  EXPECT_EQ(record.Identification.ModuleIdent, "");
  EXPECT_EQ(record.Identification.MakerText1, rig.Link.MakerText);
  EXPECT_EQ(record.Identification.DateYear, "0");
  EXPECT_EQ(rig.Link.Adapter(0)->GetIdent(), "");
  EXPECT_EQ(record.DigitalIO, nullptr);
  EXPECT_FALSE(rig.Link.Adapter(0)->Identified);
  // Nothing was written to the board.
  for (const auto& block : rig.Bus.Transcript().CommandBlocks()) {
    EXPECT_NE(block[0], 0x55);
    EXPECT_NE(block[0], 0x25);
  }
}

TEST(IdentifyBoard, DefaultsForABoardThatIsNotOpen) {
  TSimRig rig;
  rig.Link.MakerText = "Maker";
  const TBoardIdentification area = IdentifyBoard(rig.Link, 3);
  EXPECT_EQ(area.BoardName, "Uninstalled Device");
  EXPECT_EQ(area.MakerText2, "Maker");
  EXPECT_EQ(area.DateDay, "0");
  EXPECT_EQ(area.AnalogInputs, 0);
}

TEST(IdentifyBoard, IdentifiedBoardIsNotReadAgain) {
  TSimRig rig;
  AddProfiled(rig, "a", "standard-cii");
  OpenBoard(rig.Link, 0);
  // The open has already identified the board, so IdentifyBoard must answer from the record
  // without a single request.
  const std::size_t before = rig.Bus.Transcript().Size();
  const TBoardIdentification area = IdentifyBoard(rig.Link, 0);
  EXPECT_EQ(area.ModuleIdent, "2007-Q4C-1034-4-0731");
  EXPECT_EQ(rig.Bus.Transcript().Size(), before);
}

TEST(DeriveCapabilities, ClosedBoardClearsItsRecordButKeepsItsHandler) {
  TSimRig rig;
  AddProfiled(rig, "a", "standard-cii");
  OpenBoard(rig.Link, 0);
  CloseBoard(rig.Link, 0);
  // The handler has to survive the close first, or the last check could not show that
  // DeriveCapabilities kept it.
  ASSERT_NE(rig.Link.Boards[0].DigitalIO, nullptr);
  EXPECT_EQ(DeriveCapabilities(rig.Link, 0), kNotOpen);
  EXPECT_EQ(rig.Link.Boards[0].KindCode, 0u);
  EXPECT_EQ(rig.Link.Boards[0].Identification.ModuleIdent, "");
  EXPECT_NE(rig.Link.Boards[0].DigitalIO, nullptr);
}

}  // namespace
}  // namespace velmarin
