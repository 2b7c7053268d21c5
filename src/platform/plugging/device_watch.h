#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/guid.h"

namespace velmarin {

class TDeviceBackend;

// Sees which device interfaces of one class are on the bus, without opening
// any device: a board that a run is writing is never touched by watching it.
// Each backend gives the watch that suits its bus (libusb's hotplug events,
// the setup library's interface list, the virtual boards' bus).
class TDeviceWatch {
 public:
  virtual ~TDeviceWatch() = default;
  TDeviceWatch() = default;
  TDeviceWatch(const TDeviceWatch&) = delete;
  TDeviceWatch& operator=(const TDeviceWatch&) = delete;

  // The interface paths present now, in list order. Returns at once; a board
  // plugged in or out is in the answer within a few milliseconds. False when
  // no list could be had; paths then holds the last list known.
  virtual bool Present(std::vector<std::string>& paths) = 0;
};

// The watch every backend can give: it asks the backend for its interface
// list each time (listing opens no device).
std::unique_ptr<TDeviceWatch> WatchByListing(TDeviceBackend& devices, const TGuid& interfaceClass);

}  // namespace velmarin
