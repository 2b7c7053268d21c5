// The performance counter, and waits that last what they are asked for: Sleep
// alone rounds up to the system tick (15.6 ms by default), which would stretch
// every 2 ms wait of an EEPROM write; a high-resolution waitable timer does not.
#include <windows.h>

#include "platform/time/clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace velmarin {

std::int64_t TRealClock::Frequency() const {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

std::int64_t TRealClock::Counter() const {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

void TRealClock::Sleep(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    ::Sleep(0);
    return;
  }
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;  // relative, in 100 ns units
  if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    if (timer != nullptr) CloseHandle(timer);
    ::Sleep(milliseconds);
    return;
  }
  WaitForSingleObject(timer, INFINITE);
  CloseHandle(timer);
}

}  // namespace velmarin
