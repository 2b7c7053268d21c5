// Replies are taken only when they belong to the command that asked for them:
// after a refused reply read the channel is brought back in step, and an
// empty reply is no byte.
#include <gtest/gtest.h>

#include "link/board_commands.h"
#include "link/register_access.h"
#include "link/request_channel.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using sim::TVirtualEeprom;
using test::TSimRig;

struct ReplyTrust : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;

  void SetUp() override {
    board = &rig.AddBoard("a", {0, 7, 39});
    ASSERT_TRUE(rig.OpenSlot(0).IsOpen());
    rig.Link.Adapter(0)->Protocol = 1;
  }
  // The n-th reply read from now on is refused once; the adapter stays open.
  void RefuseReplyRead(std::uint32_t error, int n) {
    std::uint64_t at = board->RequestsReceived;
    // Requests alternate command, reply for the EEPROM read: reply n is request 2n - 1.
    at += static_cast<std::uint64_t>(2 * n - 1);
    board->Faults.Refusals.push_back({sim::kDriverPipeRead, error, at, 1});
  }
};

TEST_F(ReplyTrust, ARefusedReplyReadLeavesNoCommandAReplyBehind) {
  for (const std::uint32_t error : {kErrorInvalidParameter, kErrorBusyDrive, kErrorBusy}) {
    SCOPED_TRACE(error);
    board->Eeprom.Bytes()[0x1100] = 0x42;
    board->Eeprom.Bytes()[0x1200] = 0xFF;
    board->Eeprom.SetCellFault(0x1200, TVirtualEeprom::TCellFault::IgnoresWrites);
    board->Registers[5] = 0x07;
    // The second read of the first attempt is refused: its reply stays on the board.
    RefuseReplyRead(error, 2);
    bool read = false;
    EXPECT_EQ(EepromReadByte(rig.Link, 0, 0x1100, &read), 0x42);
    EXPECT_TRUE(read);
    EXPECT_TRUE(rig.Link.Adapter(0)->IsOpen());
    // A write may verify only on its own read-back, not on the stale 0x42.
    EXPECT_FALSE(EepromWriteByte(rig.Link, 0, 0x1200, 0x42));
    // And a register read gets the register.
    EXPECT_EQ(RegReadValue(rig.Link, 0, 5), 0x07u);
    board->Eeprom.ClearCellFaults();
  }
}

TEST_F(ReplyTrust, NothingExtraIsSentWhenNoReadWasRefused) {
  rig.Bus.Transcript().Clear();
  bool read = false;
  EepromReadByte(rig.Link, 0, 0x1100, &read);
  RegReadValue(rig.Link, 0, 5);
  std::size_t reads = 0;
  for (const auto& record : rig.Bus.Transcript().Records()) reads += record.Code == sim::kDriverPipeRead ? 1 : 0;
  EXPECT_EQ(reads, 3u);
}

TEST_F(ReplyTrust, AnEmptyReplyIsNoByte) {
  // The part never acknowledges reads of this cell: the firmware answers
  // each read with an empty packet.
  board->Eeprom.SetCellFault(0x0300, TVirtualEeprom::TCellFault::NeverAnswersReads);
  bool read = true;
  EXPECT_EQ(EepromReadByte(rig.Link, 0, 0x0300, &read), 0);
  EXPECT_FALSE(read);
  EXPECT_FALSE(EepromWriteByte(rig.Link, 0, 0x0300, 0x00)) << "an empty read-back must not verify a zero";
  // Transact itself still takes a short reply as its callers expect.
  std::uint8_t block[3] = {0x56, 0x03, 0x00};
  std::int32_t received = -1;
  EXPECT_EQ(Transact(*rig.Link.Adapter(0), block, 3, 1, received), kOk);
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace velmarin
