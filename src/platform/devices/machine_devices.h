#pragma once
#include <memory>
#include <string>

#include "platform/debug/debug_sink.h"
#include "platform/devices/device_backend.h"

namespace velmarin {

// The backend that reaches real boards on this machine, as the build chose it
// for the platform.
struct TMachineDevices {
  std::unique_ptr<TDeviceBackend> Backend;
  // Empty when boards can be reached; else one line for the log saying why not.
  std::string Problem;
};

TMachineDevices OpenMachineDevices(TDebugSink& debug);

}  // namespace velmarin
