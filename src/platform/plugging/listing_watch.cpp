#include "platform/devices/device_backend.h"
#include "platform/plugging/device_watch.h"

namespace velmarin {
namespace {

class TListingWatch final : public TDeviceWatch {
 public:
  TListingWatch(TDeviceBackend& devices, const TGuid& interfaceClass)
      : devices_(devices), interfaceClass_(interfaceClass) {}

  bool Present(std::vector<std::string>& paths) override {
    std::vector<std::string> listed;
    const bool ok = devices_.ListInterfacePaths(interfaceClass_, listed);
    if (ok) last_ = std::move(listed);
    paths = last_;
    return ok;
  }

 private:
  TDeviceBackend& devices_;
  TGuid interfaceClass_;
  std::vector<std::string> last_;
};

}  // namespace

std::unique_ptr<TDeviceWatch> WatchByListing(TDeviceBackend& devices, const TGuid& interfaceClass) {
  return std::make_unique<TListingWatch>(devices, interfaceClass);
}

std::unique_ptr<TDeviceWatch> TDeviceBackend::WatchDevices(const TGuid& interfaceClass) {
  return WatchByListing(*this, interfaceClass);
}

}  // namespace velmarin
