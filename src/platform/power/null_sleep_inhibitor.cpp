// For programs that do without a sleep lock: the run goes on, and the debug
// output says the machine was not kept awake.
#include "platform/debug/debug_sink.h"
#include "platform/power/sleep_inhibitor.h"

namespace velmarin {
namespace {

class TNullSleepInhibitor final : public TSleepInhibitor {
 public:
  explicit TNullSleepInhibitor(TDebugSink& debug) : debug_(debug) {}
  bool Hold(const std::string&) override {
    debug_.Write("[SLEEP] this program does not keep the machine awake");
    return false;
  }
  void Release() override {}

 private:
  TDebugSink& debug_;
};

}  // namespace

std::unique_ptr<TSleepInhibitor> OpenSleepInhibitor(TDebugSink& debug) {
  return std::make_unique<TNullSleepInhibitor>(debug);
}

}  // namespace velmarin
