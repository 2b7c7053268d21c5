// A stop request taken from outside: by a parent passing it on (both
// platforms) and, on Linux, by the terminal's and the system's stop signals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/process/stop_request.h"
#include "support/programs/this_process.h"

namespace velmarin {
namespace {

// Waits for the request to arrive (the watching thread takes it), without a
// bound that a busy machine could miss: the test's own timeout is the bound.
void AwaitRequest(const TStopRequest& stop) {
  while (!stop.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(StopRequest, APassedOnStopIsTakenAndSaidOnce) {
  std::atomic<int> said{0};
  TStopRequest stop([&] { ++said; });
  ASSERT_TRUE(stop.Watching());
  EXPECT_FALSE(stop.Requested());
  ASSERT_TRUE(RequestStopOf(test::ThisProcessId()));
  AwaitRequest(stop);
  // A second stop changes nothing and says nothing new.
  ASSERT_TRUE(RequestStopOf(test::ThisProcessId()));
  stop.Request();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(said.load(), 1);
}

TEST(StopRequest, ALaterRequestOfTheSameProcessStartsUnasked) {
  {
    TStopRequest first;
    ASSERT_TRUE(RequestStopOf(test::ThisProcessId()));
    AwaitRequest(first);
  }
  TStopRequest second;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second.Requested());
}

TEST(StopRequest, NoProcessTakesNoStop) { EXPECT_FALSE(RequestStopOf(0)); }

}  // namespace
}  // namespace velmarin
