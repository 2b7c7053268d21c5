#include <gtest/gtest.h>

#include "platform/devices/win_errors.h"
#include "sim/driver_requests.h"
#include "sim/virtual_bus.h"

#include <type_traits>

namespace velmarin::sim {
namespace {

struct BusTest : ::testing::Test {
  TVirtualClock clock;
  TVirtualBus bus{clock};

  TVirtualBoard& Add(const std::string& name, std::uint16_t vid = 0x6E2D, std::uint16_t pid = 0x1802) {
    TVirtualBoardSpec spec;
    spec.Name = name;
    spec.VendorId = vid;
    spec.ProductId = pid;
    if (vid != 0x6E2D) spec.Code = TCodeKind::None;
    return bus.AddBoard(spec);
  }

  bool PipeWrite(DeviceHandle handle, std::vector<std::uint8_t> block) {
    std::uint32_t pipe = 0, returned = 0;
    return bus.IoControl(handle, kDriverPipeWrite, &pipe, 4, block.data(), static_cast<std::uint32_t>(block.size()),
                         returned);
  }
  std::vector<std::uint8_t> PipeRead(DeviceHandle handle, std::uint32_t length) {
    std::uint32_t pipe = 1, returned = 0;
    std::vector<std::uint8_t> data(length);
    if (!bus.IoControl(handle, kDriverPipeRead, &pipe, 4, data.data(), length, returned)) return {};
    data.resize(returned);
    return data;
  }
};

TEST_F(BusTest, ListsPresentBoardsInOrderWithWindowsInterfacePaths) {
  Add("5&1a2b3c&0&1");
  Add("5&1a2b3c&0&2", 0x04B4, 0x8613);
  std::vector<std::string> paths;
  ASSERT_TRUE(bus.ListInterfacePaths({0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0, 0}}, paths));
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "\\\\?\\usb#vid_6e2d&pid_1802#5&1a2b3c&0&1#{36fc9e60-c465-11cf-8056-444553540000}",
                       "\\\\?\\usb#vid_04b4&pid_8613#5&1a2b3c&0&2#{36fc9e60-c465-11cf-8056-444553540000}"}));
  bus.Unplug("5&1a2b3c&0&1");
  ASSERT_TRUE(bus.ListInterfacePaths({0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0, 0}}, paths));
  EXPECT_EQ(paths.size(), 1u);
  bus.FailEnumeration = true;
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

  board.RefuseOpenByPath = true;
  EXPECT_EQ(bus.Open(board.InterfacePath(), error), kNoDevice);
  EXPECT_EQ(error, kErrorAccessDenied);
  const DeviceHandle byName = bus.Open("\\\\.\\PONTIX-0", error);
  EXPECT_NE(byName, kNoDevice);
  EXPECT_EQ(bus.Open("\\\\.\\PONTIX-1", error), kNoDevice);
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_EQ(bus.Open("\\\\.\\KT4USB-0", error), kNoDevice);
}

TEST_F(BusTest, FallbackNamesNumberBoardsOfOneProductInOrder) {
  Add("a");
  Add("b", 0x6E2D, 0x1801);
  TVirtualBoard& c = Add("c");
  std::uint32_t error = 0;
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
  const DeviceHandle fresh = bus.Open(board.InterfacePath(), error);
  ASSERT_NE(fresh, kNoDevice);
  EXPECT_FALSE(PipeWrite(fresh, {0x10}));
  EXPECT_EQ(bus.LastError(), kErrorInvalidParameter);
}

TEST_F(BusTest, RefusalsFollowCodeStartAndCount) {
  TVirtualBoard& board = Add("a");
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
  EXPECT_FALSE(bus.IoControl(handle + 100, kDriverConfig, nullptr, 0, nullptr, 0, returned));
  const auto& records = bus.Transcript().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Code, kDriverPipeWrite);
  EXPECT_EQ(records[0].Out, (std::vector<std::uint8_t>{0x56, 0x00, 0x01}));
  EXPECT_EQ(records[1].Out, (std::vector<std::uint8_t>{0xFF}));  // erased EEPROM
  EXPECT_EQ(records[2].Error, kErrorInvalidHandle);
  EXPECT_EQ(bus.Transcript().CommandBlocks(), (std::vector<std::vector<std::uint8_t>>{{0x56, 0x00, 0x01}}));
}

TEST_F(BusTest, RequestLatencyMovesTheVirtualClock) {
  TVirtualBoard& board = Add("a");
  board.RequestLatencyNs = 125'000;
  std::uint32_t error = 0;
  const DeviceHandle handle = bus.Open(board.InterfacePath(), error);
  PipeWrite(handle, {0xFF});
  PipeRead(handle, 1);
  EXPECT_EQ(clock.Nanoseconds(), 250'000u);
  EXPECT_TRUE(clock.Waits().empty());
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
static_assert(!std::is_constructible_v<TVirtualBus, TClock&>);

}  // namespace
}  // namespace velmarin::sim
