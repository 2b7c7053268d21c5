#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/time/clock.h"

namespace velmarin::sim {

// Device time for the virtual boards. On the virtual clock the time a device
// spends working moves the clock on at once; on the real clock it passes by
// itself. Each kind of clock has its own constructor, so a virtual clock can
// never be taken for a real one that sleeps.
class TSimTime {
 public:
  explicit TSimTime(TVirtualClock& clock) : clock_(clock), virtual_(&clock) {}
  explicit TSimTime(TRealClock& clock) : clock_(clock), virtual_(nullptr) {}

  std::uint64_t NowNs() const { return virtual_ != nullptr ? virtual_->Nanoseconds() : clock_.NowNs(); }

  // A device spends this long on something the host has to wait for.
  void Spend(std::uint64_t nanoseconds) {
    if (nanoseconds == 0) return;
    if (virtual_ != nullptr) {
      virtual_->Advance(nanoseconds);
    } else {
      // A system whose sleeps round short waits down to nothing (Windows
      // below its tick) would let the device work in no time: the rest is
      // waited out on the clock.
      const std::uint64_t end = clock_.NowNs() + nanoseconds;
      std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
      while (clock_.NowNs() < end) std::this_thread::yield();
    }
  }


 private:
  TClock& clock_;
  TVirtualClock* virtual_;
};

}  // namespace velmarin::sim
