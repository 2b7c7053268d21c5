#pragma once
// Keeping a Windows machine awake and running while boards are written.
#include <windows.h>

#include <memory>

#include "platform/power/sleep_inhibitor.h"

namespace velmarin {

class TDebugSink;

// The system's power calls the inhibitor makes: the thread's execution state
// (idle sleep), the timer resolution, and the session's shutdown block, which
// needs a window to name.
class TPowerCalls {
 public:
  virtual ~TPowerCalls() = default;
  virtual EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) = 0;
  // The timer resolution raised to 1 ms; false when it could not be.
  virtual bool BeginTimerPeriod() = 0;
  virtual void EndTimerPeriod() = 0;
  virtual BOOL ShutdownBlockReasonCreate(HWND window, LPCWSTR reason) = 0;
  virtual BOOL ShutdownBlockReasonDestroy(HWND window) = 0;
};

// The system's own power calls (winmm and user32 bound by name).
std::unique_ptr<TPowerCalls> SystemPowerCalls();

// Holds off idle sleep through the thread's execution state and raises the
// timer resolution for the run's short waits; with a window attached, also
// asks the session not to shut down while boards are written.
std::unique_ptr<TSleepInhibitor> MakeExecutionStateSleepInhibitor(TPowerCalls& calls, TDebugSink& debug);

}  // namespace velmarin
