/*
 * Builds what a run needs in dependency order: a clock, a source of devices, the platform that
 * joins them, and the board link on top. Devices come either from a virtual bus, filled from a
 * folder or a named set, or from the machine itself. Problems are kept as text for later: one for
 * the board folder, which blocks saving, and one for the device backend, which makes Load fail.
 */
#include "app/program_context.h"

#include "platform/machine_devices.h"
#include "sim/board_files.h"
#include "sim/board_sets.h"

namespace velmarin {

TProgramContext::TProgramContext(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor)
    : debug_(DebugSinkFromEnvironment()), inhibitor_(openInhibitor(*debug_)) {
  clock_ = std::make_unique<TPumpingClock>(options.VirtualTime ? static_cast<TClock&>(virtualClock_)
                                                               : static_cast<TClock&>(realClock_));
  TClock& clock = *clock_;
  TDeviceBackend* devices = nullptr;
  if (options.Simulate) {
    bus_ = options.VirtualTime ? std::make_unique<sim::TVirtualBus>(virtualClock_)
                               : std::make_unique<sim::TVirtualBus>(realClock_);
    bus_->KeepTranscript = false;
    if (options.SimulateDir) {
      folder_ = options.SimulateDir;
      error_ = sim::OpenBoardFolder(*folder_, options.SetName, *bus_);
    } else if (const sim::TBoardSet* set =
                   sim::FindBoardSet(options.SetName.empty() ? sim::kDefaultBoardSet : options.SetName)) {
      sim::PlugBoardSet(*bus_, *set);
    }
    devices = bus_.get();
  } else {
    TMachineDevices machine = OpenMachineDevices(*debug_);
    backend_ = std::move(machine.Backend);
    devicesProblem_ = std::move(machine.Problem);
    devices = backend_.get();
  }
  platform_ = std::make_unique<TPlatform>(TPlatform{*devices, clock, *debug_, pages_});
  link_ = std::make_unique<TBoardLink>(*platform_);
}

// Empty also means there was nothing to save. After a folder failed to open, error_ stops the
// save, so the bus does not overwrite what the folder holds.
std::string TProgramContext::SaveBoards() {
  if (!folder_ || !bus_ || !error_.empty()) return {};
  return sim::SaveBoardFolder(*folder_, *bus_);
}

// Devices are found through the backend itself: there is no library to bind
// or release; Load tells whether the backend can reach any device at all.
bool TProgramContext::Load() { return devicesProblem_.empty(); }

void TProgramContext::Release() {}

}  // namespace velmarin
