#pragma once
#include <memory>

#include "platform/plugging/device_watch.h"

struct libusb_context;

namespace velmarin {

// The boards on the USB as libusb's hotplug events tell them: no list is
// asked of the system. Nothing when this libusb has no hotplug support (or
// the callback cannot be registered); the caller then lists instead.
// The watch must end before the context does.
std::unique_ptr<TDeviceWatch> WatchLibusbHotplug(libusb_context* context);

}  // namespace velmarin
