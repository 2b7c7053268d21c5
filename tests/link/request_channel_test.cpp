/*
 * Runs link requests against a simulated board and checks both the returned status and what
 * reached the driver. The fixture opens slot 0 and then empties the bus transcript, so a test's
 * record counts cover its own requests alone. Refusals are queued on the board beforehand, and the
 * assertions then follow what the failure does to the caller's buffer, to the transcript and to
 * the adapter's open state.
 */
#include <gtest/gtest.h>

#include "link/request_channel.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

struct RequestChannel : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;
  TUSBAdapter* adapter = nullptr;

  void SetUp() override {
    board = &rig.AddBoard("a");
    board->Eeprom.Bytes()[0x0102] = 0x42;
    adapter = &rig.OpenSlot(0);
    ASSERT_TRUE(adapter->IsOpen());
    rig.Bus.Transcript().Clear();
  }
  // The current request count is the starting point, so requests made while the slot was opened do
  // not use up the refusal. The final 1 limits it to a single request.
  void RefuseNext(std::uint32_t code, std::uint32_t error) {
    board->Faults.Refusals.push_back({code, error, board->RequestsReceived, 1});
  }
};

TEST_F(RequestChannel, TransactSendsThenReadsIntoTheSameBuffer) {
  std::uint8_t buffer[3] = {0x56, 0x01, 0x02};
  EXPECT_EQ(Transact(*adapter, buffer, 3, 1), kOk);
  EXPECT_EQ(buffer[0], 0x42);
  EXPECT_EQ(buffer[1], 0);  // the rest of the written block is zeroed
  EXPECT_EQ(buffer[2], 0);
}

TEST_F(RequestChannel, TransactWithoutReadOnlySendsAndZeroes) {
  // The address travels high byte first: 0x01, 0x02 selects 0x0102, and 0x99 is stored there. With
  // a read length of 0 the transcript holds the write alone.
  std::uint8_t buffer[4] = {0x55, 0x01, 0x02, 0x99};
  EXPECT_EQ(Transact(*adapter, buffer, 4, 0), kOk);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 1u);
  for (std::uint8_t byte : buffer) EXPECT_EQ(byte, 0);
  EXPECT_EQ(board->Eeprom.Bytes()[0x0102], 0x99);
}

TEST_F(RequestChannel, TransactArgumentsAndClosedAdapter) {
  std::uint8_t buffer[1] = {0xFF};
  EXPECT_EQ(Transact(*adapter, buffer, 0, 1), kBadArgument);
  EXPECT_EQ(Transact(*adapter, nullptr, 1, 1), kBadArgument);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 0u);
  adapter->CloseDevice();
  EXPECT_EQ(Transact(*adapter, buffer, 1, 1), kNotOpen);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 0u);
}

TEST_F(RequestChannel, RefusedWriteMakesNoRead) {
  RefuseNext(0x222051, kErrorBusy);
  std::uint8_t buffer[3] = {0x56, 0x01, 0x02};
  EXPECT_EQ(Transact(*adapter, buffer, 3, 1), kRefused);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 1u);
}

TEST_F(RequestChannel, ShortReplyLeavesZeros) {
  board->Code = sim::TCodeKind::Unknown;  // takes the block, answers nothing
  std::uint8_t buffer[4] = {0x20, 0x11, 0x01, 0x77};
  // Three bytes are written but four are asked for, and a reply that brings nothing still counts
  // as kOk.
  EXPECT_EQ(Transact(*adapter, buffer, 3, 4), kOk);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(buffer[3], 0x77);  // beyond the written block nothing is cleared
}

TEST_F(RequestChannel, ErrorRuleDecidesWhetherTheAdapterSurvives) {
  struct Case {
    std::uint32_t error;
    bool staysOpen;
  } const cases[] = {{87, true}, {142, true}, {170, true}, {31, false}, {1167, false}, {5, false}, {1, false}};
  for (const Case& c : cases) {
    // Each case needs a fresh rig, because an error that drops the adapter would spoil the cases
    // after it.
    TSimRig local;
    sim::TVirtualBoard& b = local.AddBoard("a");
    TUSBAdapter& a = local.OpenSlot(0);
    b.Faults.Refusals.push_back({0, c.error, b.RequestsReceived, 1});
    std::uint8_t buffer[1] = {0xFF};
    EXPECT_EQ(Transact(a, buffer, 1, 1), kRefused) << c.error;
    EXPECT_EQ(a.IsOpen(), c.staysOpen) << c.error;
    // The next request goes to the driver again only while the adapter is open.
    const std::size_t before = local.Bus.Transcript().Size();
    EXPECT_EQ(Transact(a, buffer, 1, 1), c.staysOpen ? kOk : kNotOpen) << c.error;
    // A completed transact adds two records, the write and the read; a dropped adapter is turned
    // away before the driver sees anything.
    EXPECT_EQ(local.Bus.Transcript().Size() - before, c.staysOpen ? 2u : 0u) << c.error;
    if (!c.staysOpen) {
      // Dropping also releases the board's handle, and access by index reports the same closed
      // state.
      EXPECT_EQ(b.OpenHandle, kNoDevice) << c.error;
      EXPECT_EQ(PipeWrite(local.Link, 0, 0, buffer, 1), kNotOpen);
    }
  }
}

TEST_F(RequestChannel, PipeReadOfNothingIsNotAnError) {
  std::uint8_t buffer[2] = {9, 9};
  // With no reply waiting the result is 0 and the buffer keeps its contents, unlike a refused
  // read, which clears it.
  EXPECT_EQ(PipeRead(rig.Link, 0, 1, buffer, 2), 0);
  EXPECT_EQ(buffer[0], 9);
}

TEST_F(RequestChannel, FailedPipeReadZeroesTheBuffer) {
  std::uint8_t query[1] = {0xFF};
  // Leaves a reply waiting, so the read below fails through the refusal and not for want of data.
  ASSERT_EQ(PipeWrite(rig.Link, 0, 0, query, 1), kOk);
  RefuseNext(0x22204E, kErrorBusy);
  std::uint8_t buffer[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(PipeRead(rig.Link, 0, 1, buffer, 5), kRefused);
  for (std::uint8_t byte : buffer) EXPECT_EQ(byte, 0);
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
}

TEST_F(RequestChannel, PipeTransfersOnAnIndexThatIsNotOpen) {
  std::uint8_t buffer[1] = {7};
  EXPECT_EQ(PipeWrite(rig.Link, 1, 0, buffer, 1), kNotOpen);
  EXPECT_EQ(PipeRead(rig.Link, 16, 1, buffer, 1), kNotOpen);
  // The index is rejected before the buffer is touched, so the 7 survives.
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 0u);
}

TEST_F(RequestChannel, LostBoardIsDropped) {
  rig.Bus.Unplug("a");
  std::uint8_t buffer[1] = {0xFF};
  EXPECT_EQ(PipeWrite(rig.Link, 0, 0, buffer, 1), kRefused);
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0));
  // The refused write has already dropped the adapter, so this check returns 0.
  EXPECT_EQ(CheckLinkLost(rig.Link, 0), 0);
}

TEST_F(RequestChannel, VendorRequestBlockOnTheWire) {
  EXPECT_EQ(VendorRequest(rig.Bus, adapter->Handle, 0xA0, 1, 0, 0x1234, 1, 0xE600, nullptr, 0), 1);
  const auto& record = rig.Bus.Transcript().Records().back();
  EXPECT_EQ(record.Code, 0x222014u);
  // Two-byte fields go low byte first, and 0xE600 precedes 0x1234 although it is passed later: 00
  // E6, then 34 12. The count 1 follows as 1, 0, and the data byte comes last.
  EXPECT_EQ(record.In, (std::vector<std::uint8_t>{0xA0, 0, 0x00, 0xE6, 0x34, 0x12, 1, 0, 0, 1}));
  EXPECT_EQ(VendorRequest(rig.Bus, 0x7777, 0xA0, 0, 0, 0, 1, 0xE600, nullptr, 0), -2);
}

}  // namespace
}  // namespace velmarin
