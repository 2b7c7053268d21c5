#include <gtest/gtest.h>

#include "link/board_commands.h"
#include "platform/devices/win_errors.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using sim::TVirtualEeprom;
using test::TSimRig;

struct EepromRetries : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;

  void SetUp() override {
    board = &rig.AddBoard("a");
    ASSERT_TRUE(rig.OpenSlot(0).IsOpen());
    rig.Bus.Transcript().Clear();
    rig.Clock.ClearWaits();
    rig.Debug.Clear();
  }
};

TEST_F(EepromRetries, WriteVerifiedAtOnce) {
  board->Eeprom.WriteCycleNs = 2'000'000;  // a part faster than its datasheet's bound
  EXPECT_TRUE(EepromWriteByte(rig.Link, 0, 0x18A1, 0x3C));
  EXPECT_EQ(board->Eeprom.Bytes()[0x18A1], 0x3C);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(),
            (std::vector<std::vector<std::uint8_t>>{{0x55, 0x18, 0xA1, 0x3C}, {0x56, 0x18, 0xA1}}));
  EXPECT_EQ(rig.Clock.Waits(), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_TRUE(rig.Debug.Lines().empty());
}

TEST_F(EepromRetries, CellThatNeverTakesTheWriteCosts101AttemptsAnd5353Ms) {
  board->Eeprom.SetCellFault(0x0007, TVirtualEeprom::TCellFault::IgnoresWrites);
  EXPECT_FALSE(EepromWriteByte(rig.Link, 0, 0x0007, 0x12));
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks().size(), 202u);
  // 101 waits of 2 ms make 202 ms and 1 + 2 + ... + 101 makes 5151 ms, together 5353 ms. The waits
  // are stored in pairs, so entry 201 is the growing wait of attempt 101.
  EXPECT_EQ(rig.Clock.TotalWaitMs(), 5353u);
  ASSERT_EQ(rig.Clock.Waits().size(), 202u);
  EXPECT_EQ(rig.Clock.Waits()[1], 1u);
  EXPECT_EQ(rig.Clock.Waits()[201], 101u);
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[ADAPTER0] eep write 0007 failed!"}));
}

TEST_F(EepromRetries, CellThatTakesTheFourthWrite) {
  // Even the first attempt's 3 ms outlast this cycle, so the three lost attempts come from the
  // cell fault alone.
  board->Eeprom.WriteCycleNs = 2'000'000;  // a part faster than its datasheet's bound
  board->Eeprom.SetCellFault(0xABCD, TVirtualEeprom::TCellFault::FailsFirstWrites, 3);
  EXPECT_TRUE(EepromWriteByte(rig.Link, 0, 0xABCD, 0x00));
  EXPECT_EQ(board->Eeprom.Bytes()[0xABCD], 0x00);
  EXPECT_EQ(rig.Clock.Waits(), (std::vector<std::uint32_t>{2, 1, 2, 2, 2, 3, 2, 4}));
}

TEST_F(EepromRetries, WriteCycleLongerThanTheFirstWait) {
  // The datasheet's 5 ms write cycle: the read-back after 3 ms finds the part
  // busy (the firmware answers with an empty packet), the second write is not
  // acknowledged, the read after 4 ms more sees the byte.
  EXPECT_TRUE(EepromWriteByte(rig.Link, 0, 0x0100, 0x5A));
  EXPECT_EQ(board->Eeprom.Bytes()[0x0100], 0x5A);
  EXPECT_EQ(rig.Clock.Waits(), (std::vector<std::uint32_t>{2, 1, 2, 2}));
  EXPECT_EQ(board->Eeprom.AcceptedWrites, 1u);
}

TEST_F(EepromRetries, AdapterDroppedMidwayRunsOutItsAttemptsWithoutRequests) {
  // Code 0 matches whichever request comes next. This error drops the adapter, yet the loop still
  // goes through its waits, so a board lost here holds the caller for 5.353 s.
  board->Faults.Refusals.push_back({0, kErrorGenFailure, 0, 1});
  EXPECT_FALSE(EepromWriteByte(rig.Link, 0, 0x0001, 0x01));
  EXPECT_EQ(rig.Bus.Transcript().Size(), 1u);
  EXPECT_EQ(rig.Clock.TotalWaitMs(), 5353u);
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[ADAPTER0] eep write 0001 failed!"}));
}

TEST_F(EepromRetries, ReadTakesTwoAgreeingReads) {
  board->Eeprom.Bytes()[0x1C00] = 0x53;
  bool read = false;
  EXPECT_EQ(EepromReadByte(rig.Link, 0, 0x1C00, &read), 0x53);
  EXPECT_TRUE(read);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(),
            (std::vector<std::vector<std::uint8_t>>{{0x56, 0x1C, 0x00}, {0x56, 0x1C, 0x00}}));
  EXPECT_TRUE(rig.Clock.Waits().empty());
}

TEST_F(EepromRetries, ReadsThatNeverAgree) {
  board->Eeprom.SetCellFault(0x1800, TVirtualEeprom::TCellFault::ReadsNeverAgree);
  // Starts at the opposite value to prove that the flag gets written. The returned 0 cannot tell a
  // failure from a stored zero.
  bool read = true;
  EXPECT_EQ(EepromReadByte(rig.Link, 0, 0x1800, &read), 0);
  EXPECT_FALSE(read);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks().size(), 202u);
  EXPECT_TRUE(rig.Clock.Waits().empty());
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[ADAPTER0] eep read 1800 failed!"}));
}

TEST_F(EepromRetries, FailedFirstReadIsOneAttemptWithoutASecondRead) {
  board->Eeprom.Bytes()[0x0010] = 0x77;
  board->Faults.Refusals.push_back({0x222051, kErrorBusy, 0, 1});
  EXPECT_EQ(EepromReadByte(rig.Link, 0, 0x0010), 0x77);
  // attempt 1: refused write; attempt 2: two reads.
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(true).size(), 3u);
  // One refused write, then two exchanges of command write and reply read: 1 + 2 * 2 = 5.
  EXPECT_EQ(rig.Bus.Transcript().Size(), 5u);
}

TEST_F(EepromRetries, ClosedBoardSendsNothing) {
  rig.Link.Adapter(0)->CloseDevice();
  // A board closed beforehand is turned away without the waits that a loss during the loop costs.
  EXPECT_FALSE(EepromWriteByte(rig.Link, 0, 0, 0));
  bool read = true;
  EXPECT_EQ(EepromReadByte(rig.Link, 0, 0, &read), 0);
  EXPECT_FALSE(read);
  EXPECT_EQ(EepromReadByte(rig.Link, 5, 0), 0);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 0u);
  EXPECT_TRUE(rig.Clock.Waits().empty());
}

}  // namespace
}  // namespace velmarin
