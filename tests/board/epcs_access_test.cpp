#include <gtest/gtest.h>

#include "board/epcs_access.h"
#include "link/board_link.h"
#include "platform/devices/win_errors.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;
using Blocks = std::vector<std::vector<std::uint8_t>>;

struct EpcsAccess : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;
  void Open(std::uint8_t siliconId) {
    sim::TVirtualBoardSpec spec;
    spec.Name = "a";
    spec.EpcsSiliconId = siliconId;
    board = &rig.Bus.AddBoard(spec);
    rig.OpenSlot(0);
    rig.Bus.Transcript().Clear();
  }
};

TEST_F(EpcsAccess, SiliconIdOnTheWire) {
  Open(0x10);
  EpcsEnter(rig.Link, 0);
  EXPECT_EQ(EpcsReadSiliconId(rig.Link, 0), 0x10);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(),
            (Blocks{{0x79}, {0x7D, 0x40}, {0x7B, 0xAB}, {0x7B, 0x00}, {0x7B, 0x00}, {0x7B, 0x00}, {0x7C}, {0x7D, 0x48}}));
  EXPECT_EQ(rig.Bus.Transcript().Count(0x22204E), 1u);
}

// A page sent as runs of queued blocks: the board gets the same blocks in the
// same order as when each waits for its round trip, in less device time, and
// ends with the same memory.
TEST(EpcsRuns, AQueuedPageIsTheSamePageOnTheWireInLessTime) {
  struct TResult {
    Blocks Wire;
    std::uint64_t Ns;
    std::vector<std::uint8_t> Memory;
    bool Queues;  // the rig reaches the bus straight, not through a driver that takes one block at a time
  };
  auto programPage = [](bool queued) {
    TSimRig rig;
    rig.Bus.QueuedWrites = queued;
    sim::TVirtualBoardSpec spec;
    spec.Name = "a";
    rig.Bus.AddBoard(spec);
    rig.OpenSlot(0);
    EpcsEnter(rig.Link, 0);
    rig.Bus.Transcript().Clear();
    std::uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint64_t start = rig.Clock.NowNs();
    EXPECT_EQ(EpcsProgramPage(rig.Link, 0, 0x0040, data), TEpcsResult::Done);
    return TResult{rig.Bus.Transcript().CommandBlocks(), rig.Clock.NowNs() - start,
                   rig.Bus.Board("a")->Epcs.Memory(rig.Clock.NowNs()), &rig.Devices.Backend() == &rig.Bus};
  };
  const TResult synchronous = programPage(false);
  const TResult queued = programPage(true);
  EXPECT_EQ(queued.Wire, synchronous.Wire);
  EXPECT_EQ(queued.Memory, synchronous.Memory);
  if (queued.Queues) {
    EXPECT_LT(queued.Ns * 2, synchronous.Ns) << queued.Ns << " ns queued, " << synchronous.Ns << " ns one by one";
  } else {
    // The Windows driver has no queue: its backend sends the run one block at a time.
    EXPECT_EQ(queued.Ns, synchronous.Ns);
  }
}

// The first block the driver refuses ends the run: no later block reaches the
// board, and the page is not programmed (its closing deselect never came).
// A refusal that keeps the adapter open (87) leaves it open; one that says
// the device is gone (31) drops it.
TEST(EpcsRuns, ARefusedBlockEndsTheRunAndItsErrorDecidesTheAdapter) {
  for (const std::uint32_t error : {kErrorInvalidParameter, kErrorGenFailure}) {
    TSimRig rig;
    sim::TVirtualBoardSpec spec;
    spec.Name = "a";
    sim::TVirtualBoard& board = rig.Bus.AddBoard(spec);
    rig.OpenSlot(0);
    EpcsEnter(rig.Link, 0);
    const std::vector<std::uint8_t> before = board.Epcs.Memory(rig.Clock.NowNs());
    rig.Bus.Transcript().Clear();
    // The 21st data byte is refused.
    board.Faults.Refusals.push_back({0, error, board.RequestsReceived + 8 + 20, 1});
    std::uint8_t data[256] = {};
    EXPECT_EQ(EpcsProgramPage(rig.Link, 0, 0x0001, data), TEpcsResult::TransferFailed) << error;
    const Blocks wire = rig.Bus.Transcript().CommandBlocks();
    EXPECT_EQ(wire.size(), 8u + 20u) << error << ": the refused block and nothing after it reached the board";
    EXPECT_EQ(board.Epcs.Memory(rig.Clock.NowNs()), before) << error;
    EXPECT_EQ(IsBoardOpen(rig.Link, 0), error == kErrorInvalidParameter) << error;
  }
}

TEST_F(EpcsAccess, NoDeviceReadsFF) {
  Open(0xFF);
  EpcsEnter(rig.Link, 0);
  EXPECT_EQ(EpcsReadSiliconId(rig.Link, 0), 0xFF);
}

TEST_F(EpcsAccess, OutsideHostControlTheBridgeDoesNothing) {
  Open(0x12);
  // No enter: the firmware ignores bridge commands and sends nothing back, so
  // the read leaves its own command byte.
  EXPECT_EQ(EpcsReadSiliconId(rig.Link, 0), 0x7C);
  EpcsWriteEnable(rig.Link, 0);
  EpcsBulkErase(rig.Link, 0);
  EXPECT_FALSE(board->Epcs.Busy(rig.Clock.NowNs()));
}

TEST_F(EpcsAccess, ReadByteOfAGoneOrRefusingBoard) {
  Open(0x12);
  EpcsEnter(rig.Link, 0);
  board->Faults.Refusals.push_back({0x22204E, kErrorBusy, board->RequestsReceived + 1, 1});
  EXPECT_EQ(EpcsReadByte(rig.Link, 0), 0x00);
  rig.Link.Adapter(0)->CloseDevice();
  EXPECT_EQ(EpcsReadByte(rig.Link, 0), 0x7C);
}

TEST_F(EpcsAccess, IdleDeviceNeedsOneStatusRead) {
  Open(0x12);
  EpcsEnter(rig.Link, 0);
  rig.Bus.Transcript().Clear();
  EXPECT_EQ(EpcsWaitReady(rig.Link, 0, kEpcsPageLimitMs), TEpcsResult::Done);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(), (Blocks{{0x7D, 0x40}, {0x7B, 0x05}, {0x7C}, {0x7D, 0x48}}));
}

TEST_F(EpcsAccess, PageAddressBytes) {
  struct Case {
    std::uint16_t page;
    std::uint8_t high, low;
  } const cases[] = {{0x123, 0x01, 0x23}, {0x1ABC, 0x0A, 0xBC}, {0x07FF, 0x07, 0xFF}};
  for (const Case& c : cases) {
    TSimRig local;
    sim::TVirtualBoardSpec spec;
    spec.Name = "a";
    local.Bus.AddBoard(spec);
    local.OpenSlot(0);
    EpcsEnter(local.Link, 0);
    local.Bus.Transcript().Clear();
    std::uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(i);
    int calls = 0;
    std::size_t blocksBeforeData = 0;
    EXPECT_EQ(TEpcsResult::Done, EpcsProgramPage(local.Link, 0, c.page, data, [&] {
      ++calls;
      blocksBeforeData = local.Bus.Transcript().CommandBlocks().size();
    }));
    EXPECT_EQ(calls, 1);
    const Blocks blocks = local.Bus.Transcript().CommandBlocks();
    ASSERT_GT(blocks.size(), 265u);
    const Blocks head(blocks.begin(), blocks.begin() + 8);
    EXPECT_EQ(head, (Blocks{{0x7D, 0x40}, {0x7B, 0x06}, {0x7D, 0x48}, {0x7D, 0x40}, {0x7B, 0x02}, {0x7B, c.high},
                            {0x7B, c.low}, {0x7B, 0x00}}));
    EXPECT_EQ(blocksBeforeData, 8u);
    EXPECT_EQ(blocks[8], (std::vector<std::uint8_t>{0x7B, 0x00}));
    EXPECT_EQ(blocks[263], (std::vector<std::uint8_t>{0x7B, 0xFF}));
    EXPECT_EQ(blocks[264], (std::vector<std::uint8_t>{0x7D, 0x48}));
    // Then status reads until the page is written (about 1.5 ms).
    EXPECT_EQ(blocks[265], (std::vector<std::uint8_t>{0x7D, 0x40}));
    const auto& memory = local.Bus.Board("a")->Epcs.Memory(local.Clock.NowNs());
    const std::size_t address = (std::size_t{c.high} << 16 | std::size_t{c.low} << 8) % memory.size();
    EXPECT_EQ(memory[address + 5], 5);
  }
}

TEST_F(EpcsAccess, DeviceStuckBusyEndsTheWaitAfterItsLimit) {
  Open(0x12);
  board->Epcs.StuckBusy = true;
  EpcsEnter(rig.Link, 0);
  EpcsWriteEnable(rig.Link, 0);
  EpcsBulkErase(rig.Link, 0);
  const std::uint64_t start = rig.Clock.NowNs();
  EXPECT_EQ(EpcsWaitReady(rig.Link, 0, 50), TEpcsResult::StillBusy);
  EXPECT_GE(rig.Clock.NowNs() - start, 50'000'000u);
  EXPECT_LT(rig.Clock.NowNs() - start, 52'000'000u);
}

TEST_F(EpcsAccess, AStuckDeviceOnAClockThatDoesNotMoveEndsAfterItsPolls) {
  Open(0x12);
  // Requests and bridge commands take no device time: only the poll bound ends the wait.
  board->RequestLatencyNs = 0;
  board->EpcsCommandNs = 0;
  board->Epcs.StuckBusy = true;
  EpcsEnter(rig.Link, 0);
  EpcsWriteEnable(rig.Link, 0);
  EpcsBulkErase(rig.Link, 0);
  rig.Bus.Transcript().Clear();
  EXPECT_EQ(EpcsWaitReady(rig.Link, 0, kEpcsPageLimitMs), TEpcsResult::StillBusy);
  std::size_t statusReads = 0;
  for (const auto& block : rig.Bus.Transcript().CommandBlocks()) {
    statusReads += block.size() >= 2 && block[0] == 0x7B && block[1] == 0x05 ? 1 : 0;
  }
  EXPECT_EQ(statusReads, kEpcsPageLimitMs * kEpcsPollsPerMs + 1);
}

TEST_F(EpcsAccess, EraseTakesItsDatasheetTime) {
  Open(0x10);
  board->Epcs.RawMemory()[100] = 0x00;
  EpcsEnter(rig.Link, 0);
  EpcsWriteEnable(rig.Link, 0, true);
  EpcsBulkErase(rig.Link, 0);
  const std::uint64_t start = rig.Clock.NowNs();
  EXPECT_EQ(EpcsWaitReady(rig.Link, 0, kEpcsEraseLimitMs), TEpcsResult::Done);
  EXPECT_GE(rig.Clock.NowNs() - start, 3'000'000'000u - 1'000'000u);
  EXPECT_EQ(board->Epcs.Memory(rig.Clock.NowNs())[100], 0xFF);
  EXPECT_EQ(board->Epcs.BulkErases, 1u);
}

}  // namespace
}  // namespace velmarin
