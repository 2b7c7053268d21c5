/*
 * Chooses the device source, virtual bus or null backend, and joins it with the clock, debug sink
 * and page memory into one platform, on which the board link is then built.
 */
#include "ui/program_context.h"

#include "sim/board_sets.h"

namespace velmarin {

TProgramContext::TProgramContext(bool simulate, const std::string& setName) : debug_(DebugSinkFromEnvironment()) {
  TDeviceBackend* devices = nullptr;
  if (simulate) {
    bus_ = std::make_unique<sim::TVirtualBus>(static_cast<TClock&>(clock_));
    // With simulate set, an empty setName picks the default set; a name that finds no set leaves
    // the bus without boards.
    const sim::TBoardSet* set = sim::FindBoardSet(setName.empty() ? sim::kDefaultBoardSet : setName);
    if (set != nullptr) sim::PlugBoardSet(*bus_, *set);
    devices = bus_.get();
  } else {
    // No board driver backend on this platform yet: real boards are not found.
    backend_ = std::make_unique<TNullDeviceBackend>();
    devices = backend_.get();
  }
  platform_ = std::make_unique<TPlatform>(TPlatform{*devices, clock_, *debug_, pages_});
  link_ = std::make_unique<TBoardLink>(*platform_);
}

bool TProgramContext::Load() {
  loaded_ = true;
  return true;
}

void TProgramContext::Release() { loaded_ = false; }

}  // namespace velmarin
