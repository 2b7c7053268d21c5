/*
 * Checks virtual and real time, a GUID's text and the switch for debug output. Sleep and Advance
 * move the same virtual time, read as ticks or nanoseconds, but only Sleep adds to the recorded
 * waits. The debug test changes the process environment, so it asks for a sink after each change.
 */
#include <gtest/gtest.h>

#include "platform/time/clock.h"
#include "platform/devices/guid.h"

namespace velmarin {
namespace {

TEST(VirtualClock, SleepReturnsAtOnceAndIsRecorded) {
  TVirtualClock clock;
  const std::int64_t start = clock.Counter();
  clock.Sleep(3);
  clock.Sleep(250);
  EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{3, 250}));
  EXPECT_EQ(clock.TotalWaitMs(), 253u);
  EXPECT_EQ(clock.Counter() - start, 253 * clock.Frequency() / 1000);
  EXPECT_EQ(clock.NowNs(), 253'000'000u);
}

TEST(VirtualClock, DeviceTimeMovesTheClockWithoutCountingAsAWait) {
  TVirtualClock clock;
  clock.Advance(1'500'000);
  EXPECT_TRUE(clock.Waits().empty());
  EXPECT_EQ(clock.Nanoseconds(), 1'500'000u);
  // One tick is 100 ns: 1,500,000 ns / 100 = 15,000.
  EXPECT_EQ(clock.Counter(), 15'000);
}

TEST(RealClock, SleepTakesAtLeastItsTime) {
  TRealClock clock;
  const std::uint64_t before = clock.NowNs();
  clock.Sleep(5);
  // Only a lower bound holds, since a busy system may wake the thread late.
  EXPECT_GE(clock.NowNs() - before, 5'000'000u);
}

TEST(Guid, TextIsTheInterfacePathForm) {
  // The array's first two bytes form the fourth group, 8056; the other six form the last.
  const TGuid usb{0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  EXPECT_EQ(GuidText(usb), "{36fc9e60-c465-11cf-8056-444553540000}");
}

}  // namespace
}  // namespace velmarin

#include <cstdlib>

#include "platform/debug/debug_sink.h"
#include "support/programs/environment.h"

namespace velmarin {
namespace {

TEST(DebugSink, StandardErrorOnlyWhenAskedFor) {
  test::SetEnvironment("VELMARIN_DEBUG", nullptr);
  ::testing::internal::CaptureStderr();
  DebugSinkFromEnvironment()->Write("[ADAPTER0] protocol: 2");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  test::SetEnvironment("VELMARIN_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  DebugSinkFromEnvironment()->Write("[ADAPTER0] protocol: 2");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ADAPTER0] protocol: 2\n");
  test::SetEnvironment("VELMARIN_DEBUG", nullptr);
}

}  // namespace
}  // namespace velmarin
