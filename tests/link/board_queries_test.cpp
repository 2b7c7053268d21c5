#include <gtest/gtest.h>

#include "link/board_commands.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// The answer is cached: one command write and one reply read make the 2 transcript entries, and
// the later change of QueryAnswer goes unseen.
TEST(QueryStatusBit, AskedOncePerBoard) {
  TSimRig rig;
  rig.AddBoard("a").QueryAnswer = 0x80;
  rig.OpenSlot(0);
  rig.Bus.Transcript().Clear();
  EXPECT_EQ(QueryStatusBit(rig.Link, 0), 1);
  rig.Bus.Board("a")->QueryAnswer = 0x00;
  EXPECT_EQ(QueryStatusBit(rig.Link, 0), 1);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 2u);
}

TEST(QueryStatusBit, BoardNotOpenCachesThePreset) {
  TSimRig rig;
  rig.AddBoard("a").QueryAnswer = 0x00;
  // Asking before the board is open fixes the result: 1 is stored and still returned after
  // opening, although the board would answer 0x00.
  EXPECT_EQ(QueryStatusBit(rig.Link, 0), 1);
  rig.OpenSlot(0);
  EXPECT_EQ(QueryStatusBit(rig.Link, 0), 1);
}

TEST(QueryStatusBit, CoversBoardSixteen) {
  TSimRig rig;
  rig.AddBoard("a").QueryAnswer = 0x00;
  rig.Slot(16).OpenDevice(0, 3);
  ASSERT_TRUE(IsBoardOpen(rig.Link, 16));
  EXPECT_EQ(QueryStatusBit(rig.Link, 16), 0);
  EXPECT_EQ(rig.Link.StatusBitCache[16], 0);
  EXPECT_EQ(QueryStatusBit(rig.Link, 17), 1);  // no slot at all: nothing sent
}

TEST(QueryStatusBit, FailedReadStoresZero) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBoard("a");
  rig.OpenSlot(0);
  board.Faults.Refusals.push_back({0x22204E, kErrorBusy, board.RequestsReceived, 1});
  EXPECT_EQ(QueryStatusBit(rig.Link, 0), 0);
}

TEST(ReadFirmwareVersion, ReadsAndMeasuresTheExchange) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBoard("a", {0, 8, 52});
  rig.OpenSlot(0);
  rig.Debug.Clear();
  // Two requests at 62,500 ns each make 125,000 ns, logged as 0.125 ms.
  board.RequestLatencyNs = 62'500;
  std::uint8_t major = 9, minor = 9, build = 9;
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kOk);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 8);
  EXPECT_EQ(build, 52);
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[USBQXT] Command Delay: 0.125 ms"}));
}

TEST(ReadFirmwareVersion, NoAnswerStillWritesTheDelayLine) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBoard("a");
  rig.OpenSlot(0);
  rig.Debug.Clear();
  board.Code = sim::TCodeKind::Unknown;
  std::uint8_t major = 9, minor = 9, build = 9;
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kRefused);
  EXPECT_EQ(major + minor + build, 0);
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[USBQXT] Command Delay: 0.250 ms"}));

  board.Code = sim::TCodeKind::Firmware;
  // The command write takes number RequestsReceived, so + 1 is the reply read. The exchange still
  // logs its delay, which makes the second line.
  board.Faults.Refusals.push_back({0x22204E, kErrorBusy, board.RequestsReceived + 1, 1});
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kRefused);
  EXPECT_EQ(rig.Debug.Lines().size(), 2u);
}

TEST(ReadFirmwareVersion, RefusedWriteWritesNoLine) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBoard("a");
  rig.OpenSlot(0);
  rig.Debug.Clear();
  board.Faults.Refusals.push_back({0x222051, kErrorBusy, board.RequestsReceived, 1});
  std::uint8_t major, minor, build;
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kRefused);
  EXPECT_TRUE(rig.Debug.Lines().empty());
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 3, major, minor, build), kNotOpen);
}

TEST(QueryDriver, Results) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBoard("a");
  EXPECT_EQ(QueryDriver(rig.Link, 0), kNotOpenMarker);
  rig.OpenSlot(0);
  EXPECT_EQ(QueryDriver(rig.Link, 0), 0);
  // A busy refusal gives -1 and leaves the adapter open, so a caller can tell it from
  // kNotOpenMarker.
  board.Faults.Refusals.push_back({0x222258, kErrorBusy, board.RequestsReceived, 1});
  EXPECT_EQ(QueryDriver(rig.Link, 0), -1);
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
}

}  // namespace
}  // namespace velmarin
