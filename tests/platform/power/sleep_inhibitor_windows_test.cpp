// Keeping a Windows machine awake: what the inhibitor asks of the system, and
// that every hold is undone once, however the holds went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug/debug_sink.h"
#include "platform/power/execution_state_sleep_inhibitor.h"

namespace velmarin {
namespace {

// Counts what is raised and lowered; each part can be made to fail.
class TFakePowerCalls final : public TPowerCalls {
 public:
  bool StateRefused = false;
  bool PeriodRefused = false;
  bool BlockRefused = false;
  int PeriodsRaised = 0;  // begun and not ended
  int Blocks = 0;         // created and not destroyed
  EXECUTION_STATE State = 0;
  HWND BlockedWindow = nullptr;

  EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) override {
    if (StateRefused) return 0;
    const EXECUTION_STATE before = State == 0 ? ES_CONTINUOUS : State;
    State = flags;
    return before;
  }
  bool BeginTimerPeriod() override {
    if (PeriodRefused) return false;
    ++PeriodsRaised;
    return true;
  }
  void EndTimerPeriod() override { --PeriodsRaised; }
  BOOL ShutdownBlockReasonCreate(HWND window, LPCWSTR) override {
    if (BlockRefused) return FALSE;
    ++Blocks;
    BlockedWindow = window;
    return TRUE;
  }
  BOOL ShutdownBlockReasonDestroy(HWND) override {
    --Blocks;
    return TRUE;
  }
};

TEST(WindowsSleepInhibitor, HoldsSleepAndWithAWindowShutdownAndLetsGoOfBoth) {
  TFakePowerCalls calls;
  TCapturingDebugSink debug;
  auto inhibitor = MakeExecutionStateSleepInhibitor(calls, debug);
  inhibitor->AttachWindow(0x1234);
  EXPECT_TRUE(inhibitor->Hold("writing"));
  EXPECT_EQ(calls.State, static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  EXPECT_EQ(calls.PeriodsRaised, 1);
  EXPECT_EQ(calls.Blocks, 1);
  EXPECT_EQ(calls.BlockedWindow, reinterpret_cast<HWND>(0x1234));
  inhibitor->Release();
  EXPECT_EQ(calls.State, static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
  EXPECT_EQ(calls.PeriodsRaised, 0);
  EXPECT_EQ(calls.Blocks, 0);
}

// A hold the system refused, then another: the timer resolution is raised
// once and lowered once, and the console updater (no window) blocks nothing.
TEST(WindowsSleepInhibitor, ASecondHoldAfterAFailedOneRaisesNothingTwice) {
  TFakePowerCalls calls;
  TCapturingDebugSink debug;
  auto inhibitor = MakeExecutionStateSleepInhibitor(calls, debug);
  calls.StateRefused = true;
  EXPECT_FALSE(inhibitor->Hold("writing"));
  EXPECT_FALSE(inhibitor->Hold("writing"));
  EXPECT_EQ(calls.PeriodsRaised, 1);
  calls.StateRefused = false;
  EXPECT_TRUE(inhibitor->Hold("writing"));
  EXPECT_EQ(calls.PeriodsRaised, 1);
  EXPECT_EQ(calls.Blocks, 0);
  inhibitor->Release();
  inhibitor->Release();
  EXPECT_EQ(calls.PeriodsRaised, 0);
  EXPECT_EQ(calls.State, static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

}  // namespace
}  // namespace velmarin
