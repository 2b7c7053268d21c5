#include <gtest/gtest.h>

#include "platform/time/pumping_clock.h"

namespace velmarin {
namespace {

TEST(PumpingClock, ALongWaitKeepsThePumpRunning) {
  TVirtualClock inner;
  TPumpingClock clock(inner);
  int pumps = 0;
  clock.SetPump([&] { ++pumps; });
  clock.Sleep(3000);  // the wait after the loader
  EXPECT_EQ(inner.TotalWaitMs(), 3000u);
  EXPECT_EQ(pumps, 3000 / static_cast<int>(TPumpingClock::kSliceMs));
  // A short wait pumps at most once.
  pumps = 0;
  clock.Sleep(3);
  EXPECT_LE(pumps, 1);
}

TEST(PumpingClock, PollingTheCounterPumpsAsTimePasses) {
  TVirtualClock inner;
  TPumpingClock clock(inner);
  int pumps = 0;
  clock.SetPump([&] { ++pumps; });
  // A bulk erase waited for by polling: 3 s of device time, a poll every 0.5 ms.
  for (int poll = 0; poll < 6000; ++poll) {
    inner.Advance(500'000);
    clock.NowNs();
  }
  EXPECT_GE(pumps, 59);
  EXPECT_LE(pumps, 61);
}

TEST(PumpingClock, ThePumpDoesNotPumpFromInsideItself) {
  TVirtualClock inner;
  TPumpingClock clock(inner);
  int depth = 0, deepest = 0;
  clock.SetPump([&] {
    deepest = std::max(deepest, ++depth);
    inner.Advance(100'000'000);
    clock.Sleep(200);  // the pump reads and waits on the same clock
    --depth;
  });
  clock.Sleep(500);
  EXPECT_EQ(deepest, 1);
}

}  // namespace
}  // namespace velmarin
