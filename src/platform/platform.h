#pragma once
#include "platform/time/clock.h"
#include "platform/debug/debug_sink.h"
#include "platform/devices/device_backend.h"
#include "platform/memory/page_allocator.h"

namespace velmarin {

// Everything the board layers take from the machine. The program entry picks the
// implementations once; tests build their own with virtual parts.
struct TPlatform {
  TDeviceBackend& Devices;
  TClock& Clock;
  TDebugSink& Debug;
  TPageAllocator& Pages;
};

}  // namespace velmarin
