#include "platform/time/pumping_clock.h"

#include <algorithm>

namespace velmarin {

std::int64_t TPumpingClock::Counter() const {
  PumpIfDue();
  return inner_.Counter();
}

void TPumpingClock::Sleep(std::uint32_t milliseconds) {
  while (milliseconds > 0) {
    const std::uint32_t slice = std::min(milliseconds, kSliceMs);
    inner_.Sleep(slice);
    milliseconds -= slice;
    PumpIfDue();
  }
}

void TPumpingClock::PumpIfDue() const {
  if (!pump_ || pumping_) return;
  const std::uint64_t now = inner_.NowNs();
  if (now - lastPumpNs_ < std::uint64_t{kSliceMs} * 1'000'000u) return;
  lastPumpNs_ = now;
  // The pump may read this clock again: it does not pump from inside itself.
  pumping_ = true;
  pump_();
  pumping_ = false;
}

}  // namespace velmarin
