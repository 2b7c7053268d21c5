#pragma once
#include <memory>
#include <string>

#include "platform/power/sleep_inhibitor.h"

namespace velmarin {
class TDebugSink;
}

namespace velmarin::test {

// The machine is not kept awake for a test: the hold is promised and nothing
// is asked of the system.
class TAwakeAnyway final : public TSleepInhibitor {
 public:
  bool Hold(const std::string&) override { return true; }
  void Release() override {}
};

inline std::unique_ptr<TSleepInhibitor> OpenAwakeAnyway(TDebugSink&) { return std::make_unique<TAwakeAnyway>(); }

}  // namespace velmarin::test
