#include "platform/clock.h"

#include <chrono>
#include <numeric>
#include <thread>

namespace velmarin {

std::uint64_t TClock::NowNs() const {
  const auto counter = static_cast<std::uint64_t>(Counter());
  const auto frequency = static_cast<std::uint64_t>(Frequency());
  // Split so that the product cannot overflow for any counter value.
  return counter / frequency * 1'000'000'000u + counter % frequency * 1'000'000'000u / frequency;
}

std::int64_t TRealClock::Frequency() const { return 1'000'000'000; }

std::int64_t TRealClock::Counter() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TRealClock::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TVirtualClock::Sleep(std::uint32_t milliseconds) {
  waits_.push_back(milliseconds);
  nowNs_ += static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
}

std::uint64_t TVirtualClock::TotalWaitMs() const {
  return std::accumulate(waits_.begin(), waits_.end(), std::uint64_t{0});
}

}  // namespace velmarin
