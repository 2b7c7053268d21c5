// Runs of command blocks whose replies come back in order: the configuration
// device's read commands, queued (as a USB host queues them) or one by one (as
// the Windows driver, a recording or a replay takes them). Every reply lands
// in its own block; a fault in the middle of a run ends it with the pipes in
// step, so the next command gets its own reply.
#include <gtest/gtest.h>

#include "board/epcs_access.h"
#include "link/board_commands.h"
#include "link/request_channel.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

constexpr std::size_t kReads = 300;

// A board whose configuration device holds a pattern, taken over by the host
// and set to read from address 0: every read command now shifts out the next
// byte.
struct TReadRig {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;
  std::vector<std::uint8_t> replies = std::vector<std::uint8_t>(kReads, 0xEE);
  std::vector<TPipeBlock> blocks = std::vector<TPipeBlock>(kReads);
  std::uint8_t readCommand[1] = {kCommandEpcsReadByte};
  std::size_t completed = 0;

  explicit TReadRig(bool queued) {
    rig.Bus.QueuedWrites = queued;
    board = &rig.AddBoard("a");
    for (std::size_t i = 0; i < board->Epcs.RawMemory().size(); ++i) {
      board->Epcs.RawMemory()[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    EXPECT_TRUE(rig.OpenSlot(0).IsOpen());
    EXPECT_TRUE(EpcsEnter(rig.Link, 0));
    EXPECT_TRUE(EpcsControl(rig.Link, 0, kEpcsSelect));
    for (const std::uint8_t byte : {kEpcsReadBytes, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) {
      EXPECT_TRUE(EpcsWriteByte(rig.Link, 0, byte));
    }
    for (std::size_t n = 0; n < kReads; ++n) blocks[n] = TPipeBlock{readCommand, 1, &replies[n], 1, 0};
    rig.Bus.Transcript().Clear();
  }
  std::uint8_t Stored(std::size_t address) { return board->Epcs.RawMemory()[address]; }
  std::int32_t Run() { return PipeWriteRun(rig.Link, 0, kCommandPipe, blocks.data(), blocks.size(), &completed); }
  // The board's request number of block n's write (its reply read follows it).
  std::uint64_t BlockRequest(std::size_t n) const { return board->RequestsReceived + 2 * n; }
  // The next command gets its own reply: the pipes are in step.
  bool InStep() {
    std::uint8_t major = 0, minor = 0, build = 0;
    return ReadFirmwareVersion(rig.Link, 0, major, minor, build) == kOk && major == 0 && minor == 8 && build == 54;
  }
};

class QueuedReplies : public ::testing::TestWithParam<bool> {};

TEST_P(QueuedReplies, EachReplyLandsInItsOwnBlockAsOneByOne) {
  TReadRig queued(GetParam());
  ASSERT_EQ(queued.Run(), kOk);
  EXPECT_EQ(queued.completed, kReads);
  for (std::size_t n = 0; n < kReads; ++n) {
    EXPECT_EQ(queued.blocks[n].Received, 1u) << n;
    EXPECT_EQ(queued.replies[n], queued.Stored(n)) << n;
  }
  // The board is asked the same, in the same order, however the host sends it.
  TReadRig oneByOne(false);
  ASSERT_EQ(oneByOne.Run(), kOk);
  std::vector<std::uint32_t> codes, oneByOneCodes;
  for (const auto& record : queued.rig.Bus.Transcript().Records()) codes.push_back(record.Code);
  for (const auto& record : oneByOne.rig.Bus.Transcript().Records()) oneByOneCodes.push_back(record.Code);
  EXPECT_EQ(codes, oneByOneCodes);
  EXPECT_EQ(queued.rig.Bus.Transcript().CommandBlocks(), oneByOne.rig.Bus.Transcript().CommandBlocks());
  EXPECT_TRUE(queued.InStep());
}

// A fault at block 120 of the run. Whatever it is, no reply of the run is left
// for the next command, and no byte after the fault counts as read.
TEST_P(QueuedReplies, AFaultMidRunLeavesThePipesInStep) {
  constexpr std::size_t kAt = 120;
  enum class TFault { RefusedRead, RefusedBlock, PowerCut, EmptyReply, LostReply };
  struct TCase {
    const char* What;
    TFault Fault;
    std::uint32_t Error;
    bool StaysOpen;
  } const cases[] = {
      {"reply read refused, busy", TFault::RefusedRead, kErrorBusy, true},
      {"reply read refused, invalid parameter", TFault::RefusedRead, kErrorInvalidParameter, true},
      {"reply read refused, device gone", TFault::RefusedRead, kErrorGenFailure, false},
      {"block refused, busy drive", TFault::RefusedBlock, kErrorBusyDrive, true},
      {"power cut", TFault::PowerCut, kErrorDeviceNotConnected, false},
      {"reply empty", TFault::EmptyReply, 0, true},
      {"reply lost", TFault::LostReply, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TReadRig r(GetParam());
    switch (c.Fault) {
      case TFault::RefusedRead:
        r.board->Faults.Refusals.push_back({sim::kDriverPipeRead, c.Error, r.BlockRequest(kAt) + 1, 1});
        break;
      case TFault::RefusedBlock:
        r.board->Faults.Refusals.push_back({sim::kDriverPipeWrite, c.Error, r.BlockRequest(kAt), 1});
        break;
      case TFault::PowerCut:
        r.board->Faults.PowerCutAtRequest = r.BlockRequest(kAt) + 1;
        break;
      case TFault::EmptyReply:
        r.board->Faults.EpcsReplyEmptyAt = r.board->EpcsReadCommands + kAt;
        break;
      case TFault::LostReply:
        r.board->Faults.EpcsReplyLostAt = r.board->EpcsReadCommands + kAt;
        break;
    }
    const std::int32_t result = r.Run();
    const bool refusal = c.Error != 0;
    EXPECT_EQ(result, refusal ? kRefused : kOk);
    if (refusal) {
      EXPECT_EQ(r.completed, kAt);
      EXPECT_EQ(r.rig.Platform.Devices.LastError(), c.Error);
    }
    for (std::size_t n = 0; n < kAt; ++n) {
      ASSERT_EQ(r.blocks[n].Received, 1u) << n;
      ASSERT_EQ(r.replies[n], r.Stored(n)) << n;
    }
    if (c.Fault == TFault::EmptyReply) {
      EXPECT_EQ(r.blocks[kAt].Received, 0u);
      EXPECT_EQ(r.replies[kAt + 1], r.Stored(kAt + 1));
    }
    if (c.Fault == TFault::LostReply) {
      if (&r.rig.Devices.Backend() == &r.rig.Bus && GetParam()) {
        // Queued, the next reply goes to the read that waited: the stream
        // shifts, and the last read finds the pipe empty.
        EXPECT_EQ(r.replies[kAt], r.Stored(kAt + 1));
        EXPECT_EQ(r.replies[kReads - 2], r.Stored(kReads - 1));
        EXPECT_EQ(r.blocks[kReads - 1].Received, 0u);
      } else {
        EXPECT_EQ(r.blocks[kAt].Received, 0u);
        EXPECT_EQ(r.replies[kAt + 1], r.Stored(kAt + 1));
      }
    }
    ASSERT_EQ(r.rig.Link.Adapter(0)->IsOpen(), c.StaysOpen);
    if (c.StaysOpen) {
      EXPECT_TRUE(EpcsControl(r.rig.Link, 0, kEpcsDeselect));
      EXPECT_TRUE(r.InStep());
      EXPECT_TRUE(r.InStep());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(QueuedAndOneByOne, QueuedReplies, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Queued") : std::string("OneByOne");
                         });

}  // namespace
}  // namespace velmarin
