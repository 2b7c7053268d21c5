#pragma once
#include "run/run_events.h"
#include "run/update_window.h"

namespace velmarin {

// The window as it follows a run: the log, the gauges, the estimate, the
// board in the status bar, the running notice and which controls may be
// used. The window program's and the console's windows both show a run
// through it.
class TWindowView final : public TRunObserver {
 public:
  explicit TWindowView(TUpdateWindow& window) : window_(window) {}
  void Observe(const TRunEvent& event) override;

 private:
  TUpdateWindow& window_;
};

}  // namespace velmarin
