#include "platform/time/clock.h"

#include <numeric>

namespace velmarin {

std::uint64_t TClock::NowNs() const {
  const auto counter = static_cast<std::uint64_t>(Counter());
  const auto frequency = static_cast<std::uint64_t>(Frequency());
  // Split so that the product cannot overflow for any counter value.
  return counter / frequency * 1'000'000'000u + counter % frequency * 1'000'000'000u / frequency;
}

void TVirtualClock::Sleep(std::uint32_t milliseconds) {
  waits_.push_back(milliseconds);
  nowNs_ += static_cast<std::uint64_t>(milliseconds) * 1'000'000u;
}

std::uint64_t TVirtualClock::TotalWaitMs() const {
  return std::accumulate(waits_.begin(), waits_.end(), std::uint64_t{0});
}

}  // namespace velmarin
