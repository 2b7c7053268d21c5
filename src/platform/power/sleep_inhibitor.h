#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace velmarin {

class TDebugSink;

// Keeps the machine from sleeping, suspending or shutting down while boards are
// being written. A machine that cannot promise it still lets the update run.
class TSleepInhibitor {
 public:
  virtual ~TSleepInhibitor() = default;
  // True when the system holds off sleep until Release (or until the program ends).
  virtual bool Hold(const std::string& why) = 0;
  // Lets the system sleep again; nothing when nothing is held.
  virtual void Release() = 0;
  // The program's window (its native handle), where the system asks one to
  // hold off a shutdown: on Windows the session's shutdown block names it.
  // Elsewhere the lock itself covers shutdown, and this does nothing.
  virtual void AttachWindow(std::uintptr_t window) { (void)window; }
};

// The inhibitor the program was built with (each program links one); what it
// could not do goes to the debug sink.
std::unique_ptr<TSleepInhibitor> OpenSleepInhibitor(TDebugSink& debug);
using TSleepInhibitorOpener = std::unique_ptr<TSleepInhibitor> (*)(TDebugSink&);

}  // namespace velmarin
