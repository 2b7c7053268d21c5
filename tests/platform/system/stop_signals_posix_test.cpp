// The stop signals a terminal or the system sends end no program that holds
// a stop request: each becomes the request, as many as come.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/process/stop_request.h"

namespace velmarin {
namespace {

struct TSignalCase {
  int Signal;
  const char* Name;
};

class StopSignals : public testing::TestWithParam<TSignalCase> {};

TEST_P(StopSignals, BecomeTheRequestAndEndNothing) {
  std::atomic<int> said{0};
  TStopRequest stop([&] { ++said; });
  ASSERT_TRUE(stop.Watching());
  // Twice, as an impatient user presses Ctrl-C twice.
  ASSERT_EQ(kill(getpid(), GetParam().Signal), 0);
  while (!stop.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(kill(getpid(), GetParam().Signal), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(said.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Terminal, StopSignals,
                         testing::Values(TSignalCase{SIGINT, "Interrupt"}, TSignalCase{SIGHUP, "Hangup"},
                                         TSignalCase{SIGTERM, "Terminate"}),
                         [](const testing::TestParamInfo<TSignalCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
