// Sleep inhibition on Windows: the thread's execution state keeps the system
// (not the display) awake, and the timer resolution is raised to 1 ms so that
// the short waits of a run last what they ask for. Both end with the run.
#include <windows.h>

#include "platform/debug_sink.h"
#include "platform/sleep_inhibitor.h"

namespace velmarin {
namespace {

using TimePeriodFn = UINT(WINAPI*)(UINT);

class TExecutionStateSleepInhibitor final : public TSleepInhibitor {
 public:
  explicit TExecutionStateSleepInhibitor(TDebugSink& debug) : debug_(debug) {
    winmm_ = LoadLibraryExA("winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (winmm_ != nullptr) {
      begin_ = reinterpret_cast<TimePeriodFn>(reinterpret_cast<void*>(GetProcAddress(winmm_, "timeBeginPeriod")));
      end_ = reinterpret_cast<TimePeriodFn>(reinterpret_cast<void*>(GetProcAddress(winmm_, "timeEndPeriod")));
    }
  }
  ~TExecutionStateSleepInhibitor() override {
    Release();
    if (winmm_ != nullptr) FreeLibrary(winmm_);
  }

  bool Hold(const std::string&) override {
    if (held_) return true;
    held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (begin_ != nullptr && end_ != nullptr) periodRaised_ = begin_(1) == 0;
    debug_.Write(held_ ? "[SLEEP] sleep held off" : "[SLEEP] the system would not hold off sleep");
    return held_;
  }

  void Release() override {
    if (periodRaised_) end_(1);
    periodRaised_ = false;
    if (!held_) return;
    SetThreadExecutionState(ES_CONTINUOUS);
    held_ = false;
    debug_.Write("[SLEEP] sleep allowed again");
  }

 private:
  TDebugSink& debug_;
  HMODULE winmm_ = nullptr;
  TimePeriodFn begin_ = nullptr;
  TimePeriodFn end_ = nullptr;
  bool held_ = false;
  bool periodRaised_ = false;
};

}  // namespace

std::unique_ptr<TSleepInhibitor> OpenSleepInhibitor(TDebugSink& debug) {
  return std::make_unique<TExecutionStateSleepInhibitor>(debug);
}

}  // namespace velmarin
