// Sleep inhibition on Windows. ES_SYSTEM_REQUIRED keeps the system from idle
// sleep only: a user's shutdown or a forced sleep still happen. A window can
// also ask the session to hold off shutting down (Windows shows the reason and
// lets the user decide). The timer resolution is raised to 1 ms so that the
// short waits of a run last what they ask for. All of it ends with the run.
#include "platform/power/execution_state_sleep_inhibitor.h"

#include "platform/debug/debug_sink.h"

namespace velmarin {
namespace {

using TimePeriodFn = UINT(WINAPI*)(UINT);
using BlockCreateFn = BOOL(WINAPI*)(HWND, LPCWSTR);
using BlockDestroyFn = BOOL(WINAPI*)(HWND);

template <typename T>
T Bind(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class TSystemPowerCalls final : public TPowerCalls {
 public:
  TSystemPowerCalls()
      : winmm_(LoadLibraryExA("winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
        user32_(LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
        begin_(Bind<TimePeriodFn>(winmm_, "timeBeginPeriod")),
        end_(Bind<TimePeriodFn>(winmm_, "timeEndPeriod")),
        blockCreate_(Bind<BlockCreateFn>(user32_, "ShutdownBlockReasonCreate")),
        blockDestroy_(Bind<BlockDestroyFn>(user32_, "ShutdownBlockReasonDestroy")) {}
  ~TSystemPowerCalls() override {
    if (winmm_ != nullptr) FreeLibrary(winmm_);
    if (user32_ != nullptr) FreeLibrary(user32_);
  }

  EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) override { return ::SetThreadExecutionState(flags); }
  bool BeginTimerPeriod() override { return begin_ != nullptr && end_ != nullptr && begin_(1) == 0; }
  void EndTimerPeriod() override {
    if (end_ != nullptr) end_(1);
  }
  BOOL ShutdownBlockReasonCreate(HWND window, LPCWSTR reason) override {
    return blockCreate_ != nullptr && blockCreate_(window, reason);
  }
  BOOL ShutdownBlockReasonDestroy(HWND window) override { return blockDestroy_ != nullptr && blockDestroy_(window); }

 private:
  HMODULE winmm_;
  HMODULE user32_;
  TimePeriodFn begin_;
  TimePeriodFn end_;
  BlockCreateFn blockCreate_;
  BlockDestroyFn blockDestroy_;
};

class TExecutionStateSleepInhibitor final : public TSleepInhibitor {
 public:
  TExecutionStateSleepInhibitor(TPowerCalls& calls, TDebugSink& debug) : calls_(calls), debug_(debug) {}
  ~TExecutionStateSleepInhibitor() override { Release(); }

  void AttachWindow(std::uintptr_t window) override { window_ = reinterpret_cast<HWND>(window); }

  bool Hold(const std::string&) override {
    // Each part is taken once, however often a hold is asked for: a second
    // hold after a failed one must not raise the timer resolution again.
    if (!periodRaised_) periodRaised_ = calls_.BeginTimerPeriod();
    if (window_ != nullptr && !shutdownBlocked_) {
      shutdownBlocked_ = calls_.ShutdownBlockReasonCreate(window_, L"Board contents are being rewritten") != 0;
      if (!shutdownBlocked_) debug_.Write("[SLEEP] the session would not hold off shutting down");
    }
    if (held_) return true;
    held_ = calls_.SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    debug_.Write(held_ ? "[SLEEP] idle sleep held off" : "[SLEEP] the system would not hold off sleep");
    return held_;
  }

  void Release() override {
    if (periodRaised_) calls_.EndTimerPeriod();
    periodRaised_ = false;
    if (shutdownBlocked_) calls_.ShutdownBlockReasonDestroy(window_);
    shutdownBlocked_ = false;
    if (!held_) return;
    calls_.SetThreadExecutionState(ES_CONTINUOUS);
    held_ = false;
    debug_.Write("[SLEEP] sleep allowed again");
  }

 private:
  TPowerCalls& calls_;
  TDebugSink& debug_;
  HWND window_ = nullptr;
  bool held_ = false;
  bool periodRaised_ = false;
  bool shutdownBlocked_ = false;
};

// The program's inhibitor owns the system's calls it makes.
class TSystemSleepInhibitor final : public TSleepInhibitor {
 public:
  explicit TSystemSleepInhibitor(TDebugSink& debug)
      : calls_(SystemPowerCalls()), inner_(MakeExecutionStateSleepInhibitor(*calls_, debug)) {}
  bool Hold(const std::string& why) override { return inner_->Hold(why); }
  void Release() override { inner_->Release(); }
  void AttachWindow(std::uintptr_t window) override { inner_->AttachWindow(window); }

 private:
  std::unique_ptr<TPowerCalls> calls_;
  std::unique_ptr<TSleepInhibitor> inner_;
};

}  // namespace

std::unique_ptr<TPowerCalls> SystemPowerCalls() { return std::make_unique<TSystemPowerCalls>(); }

std::unique_ptr<TSleepInhibitor> MakeExecutionStateSleepInhibitor(TPowerCalls& calls, TDebugSink& debug) {
  return std::make_unique<TExecutionStateSleepInhibitor>(calls, debug);
}

std::unique_ptr<TSleepInhibitor> OpenSleepInhibitor(TDebugSink& debug) {
  return std::make_unique<TSystemSleepInhibitor>(debug);
}

}  // namespace velmarin
