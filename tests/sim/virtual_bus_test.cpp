#include <gtest/gtest.h>

#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "sim/bus/virtual_bus.h"

#include <type_traits>
#include <vector>

namespace velmarin::sim {
namespace {

struct BusTest : ::testing::Test {
  // The clock is declared before the bus because members are built in that order and the bus is
  // constructed from it.
  TVirtualClock clock;
  TVirtualBus bus{clock};

  TVirtualBoard& Add(const std::string& name, std::uint16_t vid = 0x6E2D, std::uint16_t pid = 0x1802) {
    TVirtualBoardSpec spec;
    spec.Name = name;
    spec.VendorId = vid;
    spec.ProductId = pid;
    // Another vendor id stands for a bare controller, which has no firmware to answer commands.
    if (vid != 0x6E2D) spec.Code = TCodeKind::None;
    return bus.AddBoard(spec);
  }

  bool PipeWrite(DeviceHandle handle, std::vector<std::uint8_t> block) {
    // Pipe 0 takes commands and pipe 1 gives replies; the index travels in the 4-byte input
    // buffer.
    std::uint32_t pipe = 0, returned = 0;
    return bus.IoControl(handle, kDriverPipeWrite, &pipe, 4, block.data(), static_cast<std::uint32_t>(block.size()),
                         returned);
  }
  std::vector<std::uint8_t> PipeRead(DeviceHandle handle, std::uint32_t length) {
    std::uint32_t pipe = 1, returned = 0;
    std::vector<std::uint8_t> data(length);
    // A refused read and an answer without bytes both come back empty; a test that must tell them
    // apart looks at LastError.
    if (!bus.IoControl(handle, kDriverPipeRead, &pipe, 4, data.data(), length, returned)) return {};
    data.resize(returned);
    return data;
  }
};

TEST_F(BusTest, ListsPresentBoardsInOrderWithWindowsInterfacePaths) {
  Add("5&1a2b3c&0&1");
  Add("5&1a2b3c&0&2", 0x04B4, 0x8613);
  std::vector<std::string> paths;
  // The class GUID asked for reappears at the end of each path, after the ids in lower-case hex
  // and the board's name.
  ASSERT_TRUE(bus.ListInterfacePaths({0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0, 0}}, paths));
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "\\\\?\\usb#vid_6e2d&pid_1802#5&1a2b3c&0&1#{36fc9e60-c465-11cf-8056-444553540000}",
                       "\\\\?\\usb#vid_04b4&pid_8613#5&1a2b3c&0&2#{36fc9e60-c465-11cf-8056-444553540000}"}));
  bus.Unplug("5&1a2b3c&0&1");
  ASSERT_TRUE(bus.ListInterfacePaths({0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0, 0}}, paths));
  EXPECT_EQ(paths.size(), 1u);
  bus.FailEnumeration = true;
  // A failed enumeration returns false, which differs from a successful list with no entries.
  EXPECT_FALSE(bus.ListInterfacePaths({}, paths));
}

TEST_F(BusTest, OpensAreExclusiveAndFollowThePathRules) {
  TVirtualBoard& board = Add("a");
  std::uint32_t error = 0;
  const DeviceHandle first = bus.Open(board.InterfacePath(), error);
  ASSERT_NE(first, kNoDevice);
  EXPECT_EQ(bus.Open(board.InterfacePath(), error), kNoDevice);
  EXPECT_EQ(error, kErrorSharingViolation);
  bus.Close(first);

  // Only opening by path is refused; the numbered device name still reaches the same board.
  board.RefuseOpenByPath = true;
  EXPECT_EQ(bus.Open(board.InterfacePath(), error), kNoDevice);
  EXPECT_EQ(error, kErrorAccessDenied);
  const DeviceHandle byName = bus.Open("\\\\.\\PONTIX-0", error);
  EXPECT_NE(byName, kNoDevice);
  EXPECT_EQ(bus.Open("\\\\.\\PONTIX-1", error), kNoDevice);
  EXPECT_EQ(error, kErrorFileNotFound);
  // This name belongs to product 0x1801, and only an 0x1802 board is on the bus.
  EXPECT_EQ(bus.Open("\\\\.\\KT4USB-0", error), kNoDevice);
}

TEST_F(BusTest, FallbackNamesNumberBoardsOfOneProductInOrder) {
  Add("a");
  Add("b", 0x6E2D, 0x1801);
  TVirtualBoard& c = Add("c");
  std::uint32_t error = 0;
  // Each product counts from 0 on its own: "a" is PONTIX-0, "b" is KT4USB-0, and so "c" becomes
  // PONTIX-1 although it was added third.
  const DeviceHandle handle = bus.Open("\\\\.\\PONTIX-1", error);
  ASSERT_NE(handle, kNoDevice);
  EXPECT_EQ(c.OpenHandle, handle);
  EXPECT_NE(bus.Open("\\\\.\\KT4USB-0", error), kNoDevice);
}

TEST_F(BusTest, BoardAnswersItsCommandSet) {
  TVirtualBoard& board = Add("a");
  board.FirmwareVersion = {0, 7, 39};
  board.Eeprom.Bytes()[0x1234] = 0x5A;
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  ASSERT_TRUE(PipeWrite(handle, {0x10}));
  EXPECT_EQ(PipeRead(handle, 3), (std::vector<std::uint8_t>{0, 7, 39}));
  // 0x56 reads and 0x55 writes one EEPROM byte. The address follows with its high byte first, so
  // 0x12, 0x34 means 0x1234.
  ASSERT_TRUE(PipeWrite(handle, {0x56, 0x12, 0x34}));
  EXPECT_EQ(PipeRead(handle, 1), (std::vector<std::uint8_t>{0x5A}));
  ASSERT_TRUE(PipeWrite(handle, {0x55, 0x12, 0x35, 0x77}));
  EXPECT_EQ(board.Eeprom.Bytes()[0x1235], 0x77);
  ASSERT_TRUE(PipeWrite(handle, {0x42}));  // unknown command: no answer
  EXPECT_TRUE(PipeRead(handle, 1).empty());
}

TEST_F(BusTest, BareControllerRefusesPipeTransfersWithInvalidParameter) {
  TVirtualBoard& board = Add("bare", 0x04B4, 0x8613);
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  EXPECT_FALSE(PipeWrite(handle, {0x10}));
  EXPECT_EQ(bus.LastError(), kErrorInvalidParameter);
  std::uint8_t version[6];
  std::uint32_t returned = 0;
  // The driver answers its version request itself, so it succeeds even where no firmware runs.
  EXPECT_TRUE(bus.IoControl(handle, kDriverVersion, nullptr, 0, version, 6, returned));
  EXPECT_EQ(returned, 6u);
}

TEST_F(BusTest, UnpluggedBoardKillsItsHandlesAndBootsAfreshWhenPluggedIn) {
  TVirtualBoard& board = Add("a");
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  bus.Unplug("a");
  EXPECT_FALSE(PipeWrite(handle, {0x10}));
  EXPECT_EQ(bus.LastError(), kErrorDeviceNotConnected);
  bus.Plug("a");
  EXPECT_FALSE(PipeWrite(handle, {0x10}));  // the old handle stays dead
  EXPECT_EQ(bus.LastError(), kErrorDeviceNotConnected);
  // Its EEPROM holds no boot image: the controller comes up with its own ids and no code.
  EXPECT_EQ(board.VendorId, 0x04B4);
  EXPECT_EQ(board.ProductId, 0x8613);
  // The path has to be asked for again: it contains the ids, and those changed from 6e2d/1802 to
  // 04b4/8613 at the boot.
  const DeviceHandle fresh = bus.Open(board.InterfacePath(), error);
  ASSERT_NE(fresh, kNoDevice);
  EXPECT_FALSE(PipeWrite(fresh, {0x10}));
  EXPECT_EQ(bus.LastError(), kErrorInvalidParameter);
}

TEST_F(BusTest, RefusalsFollowCodeStartAndCount) {
  TVirtualBoard& board = Add("a");
  // The fields are request code, error, first request number and how many to refuse. Requests
  // count from 0 and include writes, so the first pipe read at or after number 2 is request 3.
  board.Faults.Refusals.push_back({kDriverPipeRead, kErrorBusy, 2, 1});
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  EXPECT_TRUE(PipeWrite(handle, {0x10}));  // request 0
  EXPECT_EQ(PipeRead(handle, 3).size(), 3u);  // request 1: before the refusals start
  EXPECT_TRUE(PipeWrite(handle, {0x10}));  // request 2: other code
  EXPECT_TRUE(PipeRead(handle, 3).empty());  // request 3: refused once
  EXPECT_EQ(bus.LastError(), kErrorBusy);
  EXPECT_EQ(PipeRead(handle, 3).size(), 3u);  // the reply is still waiting
}

TEST_F(BusTest, UnplugAtRequestTakesTheBoardOffTheBus) {
  TVirtualBoard& board = Add("a");
  // Request 0 still goes through; request 1 finds the board gone and fails.
  board.Faults.UnplugAtRequest = 1;
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  EXPECT_TRUE(PipeWrite(handle, {0xFF}));
  EXPECT_FALSE(PipeWrite(handle, {0xFF}));
  EXPECT_EQ(bus.LastError(), kErrorDeviceNotConnected);
  EXPECT_FALSE(board.Present);
}

TEST_F(BusTest, TranscriptKeepsEveryRequestWithItsBytes) {
  TVirtualBoard& board = Add("a");
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  PipeWrite(handle, {0x56, 0x00, 0x01});
  PipeRead(handle, 1);
  std::uint32_t returned = 0;
  // No open handle has this value. The request fails, yet it is recorded like the others, with its
  // error.
  EXPECT_FALSE(bus.IoControl(handle + 100, kDriverConfig, nullptr, 0, nullptr, 0, returned));
  const auto& records = bus.Transcript().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Code, kDriverPipeWrite);
  EXPECT_EQ(records[0].Out, (std::vector<std::uint8_t>{0x56, 0x00, 0x01}));
  EXPECT_EQ(records[1].Out, (std::vector<std::uint8_t>{0xFF}));  // erased EEPROM
  EXPECT_EQ(records[2].Error, kErrorInvalidHandle);
  // CommandBlocks keeps just the bytes of pipe writes; the read and the failed request leave no
  // block.
  EXPECT_EQ(bus.Transcript().CommandBlocks(), (std::vector<std::vector<std::uint8_t>>{{0x56, 0x00, 0x01}}));
}

TEST_F(BusTest, RequestLatencyMovesTheVirtualClock) {
  TVirtualBoard& board = Add("a");
  board.RequestLatencyNs = 125'000;
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  PipeWrite(handle, {0xFF});
  PipeRead(handle, 1);
  // Two requests of 125,000 ns each. The read has no reply to fetch but costs its latency all the
  // same.
  EXPECT_EQ(clock.Nanoseconds(), 250'000u);
  // Latency advances the clock directly and is not entered as a wait, so tests that check the
  // host's own waits do not see it.
  EXPECT_TRUE(clock.Waits().empty());
}

// Queued command blocks: the device time each costs is set by the slowest of
// the firmware's handling time, the reply endpoint's buffers (the firmware
// takes a block only with room for its reply) and the bus's packets a
// microframe each way. Blocks without a reply never wait for a buffer.
TEST_F(BusTest, TheSlowestOfFirmwareReplyBuffersAndBusPacesAQueuedRun) {
  struct TCase {
    const char* What;
    std::uint64_t HandlingNs;
    int PacketsOut;
    int PacketsIn;
    int Buffers;
    bool Replies;
    std::uint64_t PerBlockNs;
  } const cases[] = {
      {"one reply buffer: handling, then the reply's packet", 40'000, 8, 8, 1, true, 55'625},
      {"two reply buffers: the firmware's handling", 40'000, 8, 8, 2, true, 40'000},
      {"no replies: the firmware's handling, whatever the buffers", 40'000, 8, 8, 1, false, 40'000},
      {"a fast firmware: a packet's share of the microframe", 5'000, 8, 8, 2, true, 15'625},
      {"a fast firmware, few reply packets a microframe", 5'000, 8, 2, 4, true, 62'500},
      {"a fast firmware, few command packets a microframe", 5'000, 2, 8, 4, true, 62'500},
  };
  constexpr std::size_t kBlocks = 2000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TVirtualClock time;
    TVirtualBus queued(time);
    TVirtualBoardSpec spec;
    spec.Name = "a";
    TVirtualBoard& board = queued.AddBoard(spec);
    board.QueuedBlockNs = c.HandlingNs;
    board.PacketsPerMicroframe = c.PacketsOut;
    board.ReplyPacketsPerMicroframe = c.PacketsIn;
    board.ReplyPacketBuffers = c.Buffers;
    std::uint32_t error = 0;
    const DeviceHandle handle = queued.Open(board.InterfacePath(), error);
    // The one-byte query has a reply; a register write has none.
    std::uint8_t query[1] = {0xFF};
    std::uint8_t registerWrite[7] = {0x25, 0x01, 0x04, 0, 0, 0, 0};
    std::vector<std::uint8_t> replies(kBlocks);
    std::vector<TPipeBlock> blocks(kBlocks);
    for (std::size_t n = 0; n < kBlocks; ++n) {
      blocks[n] = c.Replies ? TPipeBlock{query, 1, &replies[n], 1, 0} : TPipeBlock{registerWrite, 7};
    }
    std::size_t completed = 0;
    const std::uint64_t start = time.Nanoseconds();
    ASSERT_TRUE(queued.PipeWriteRun(handle, 0, 1, blocks.data(), kBlocks, completed));
    EXPECT_EQ(completed, kBlocks);
    if (c.Replies) {
      EXPECT_EQ(blocks[kBlocks - 1].Received, 1u);
    }
    // The run's start and its closing round trip aside, every block costs the same.
    const std::uint64_t perBlock = (time.Nanoseconds() - start - board.RequestLatencyNs) / kBlocks;
    EXPECT_NEAR(static_cast<double>(perBlock), static_cast<double>(c.PerBlockNs), c.PerBlockNs * 0.01);
  }
}

}  // namespace
}  // namespace velmarin::sim

namespace velmarin::sim {
namespace {

// A virtual clock handed over as a plain clock would make the boards sleep for
// real: device time takes each kind of clock by its own type only.
static_assert(std::is_constructible_v<TSimTime, TVirtualClock&>);
static_assert(std::is_constructible_v<TSimTime, TRealClock&>);
static_assert(!std::is_constructible_v<TSimTime, TClock&>);
// The bus has to refuse a plain clock as well, or the rule could be bypassed one level up.
static_assert(!std::is_constructible_v<TVirtualBus, TClock&>);

}  // namespace
}  // namespace velmarin::sim
