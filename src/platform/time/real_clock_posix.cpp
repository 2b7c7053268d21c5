#include <chrono>
#include <thread>

#include "platform/time/clock.h"

namespace velmarin {

std::int64_t TRealClock::Frequency() const { return 1'000'000'000; }

std::int64_t TRealClock::Counter() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TRealClock::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velmarin
