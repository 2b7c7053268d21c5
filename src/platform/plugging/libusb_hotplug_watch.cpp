#include "platform/plugging/libusb_hotplug_watch.h"

#include <libusb.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "platform/devices/libusb_device_backend.h"

namespace velmarin {
namespace {

class THotplugWatch final : public TDeviceWatch {
 public:
  explicit THotplugWatch(libusb_context* context) : context_(context) {}
  ~THotplugWatch() override {
    if (registered_) libusb_hotplug_deregister_callback(context_, callback_);
  }

  // Registering reports the boards present now (LIBUSB_HOTPLUG_ENUMERATE).
  bool Register() {
    registered_ = libusb_hotplug_register_callback(
                      context_,
                      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                        LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                      LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                      LIBUSB_HOTPLUG_MATCH_ANY, &THotplugWatch::Event, this, &callback_) == LIBUSB_SUCCESS;
    return registered_;
  }

  bool Present(std::vector<std::string>& paths) override {
    // The events wait in libusb until someone handles them; this returns at once.
    timeval now{0, 0};
    libusb_handle_events_timeout_completed(context_, &now, nullptr);
    std::vector<const TBoard*> boards;
    for (const auto& [session, board] : boards_) boards.push_back(&board);
    std::sort(boards.begin(), boards.end(), [](const TBoard* a, const TBoard* b) {
      return std::tie(a->Bus, a->Ports) < std::tie(b->Bus, b->Ports);
    });
    paths.clear();
    for (const TBoard* board : boards) paths.push_back(board->Path);
    return true;
  }

 private:
  struct TBoard {
    int Bus;
    std::vector<std::uint8_t> Ports;
    std::string Path;
  };

  static int LIBUSB_CALL Event(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    static_cast<THotplugWatch*>(self)->Note(device, event);
    return 0;  // stay registered
  }

  void Note(libusb_device* device, libusb_hotplug_event event) {
    // libusb names a device on a bus by its address; a board that
    // re-enumerates comes back under another.
    const unsigned session = (unsigned{libusb_get_bus_number(device)} << 8) | libusb_get_device_address(device);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) {
      boards_.erase(session);
      return;
    }
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return;
    const bool board = std::any_of(std::begin(kBoardUsbIds), std::end(kBoardUsbIds), [&](const TUsbId& id) {
      return id.Vendor == descriptor.idVendor && id.Product == descriptor.idProduct;
    });
    if (!board) return;
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    TBoard entry{libusb_get_bus_number(device), std::vector<std::uint8_t>(ports, ports + std::max(depth, 0)), {}};
    entry.Path = UsbInterfacePath(descriptor.idVendor, descriptor.idProduct, entry.Bus, entry.Ports);
    boards_[session] = std::move(entry);
  }

  libusb_context* context_;
  libusb_hotplug_callback_handle callback_ = 0;
  bool registered_ = false;
  std::map<unsigned, TBoard> boards_;
};

}  // namespace

std::unique_ptr<TDeviceWatch> WatchLibusbHotplug(libusb_context* context) {
  if (context == nullptr || libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) return nullptr;
  auto watch = std::make_unique<THotplugWatch>(context);
  if (!watch->Register()) return nullptr;
  return watch;
}

}  // namespace velmarin
