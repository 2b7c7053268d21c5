#pragma once
// While either program runs, the machine knows it: on Windows by a named
// mutex ("Global\Velmarin Update running") that the installer and the
// uninstaller look for, and replace no file while it is there. The system
// drops it with the last program holding it, however that ends.
#include <memory>

namespace velmarin {

class TRunningMark {
 public:
  virtual ~TRunningMark() = default;
};

// Nothing on a platform whose packages are replaced by its package manager.
std::unique_ptr<TRunningMark> MarkProgramRunning();

}  // namespace velmarin
