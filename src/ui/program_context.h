#pragma once
#include <memory>
#include <string>

#include "link/board_link.h"
#include "platform/platform.h"
#include "sim/virtual_bus.h"
#include "ui/device_setup.h"

namespace velmarin {

// Everything the program runs on: the machine's parts behind the seam (real
// clock, page memory, the debug sink) and the device backend, either the
// virtual boards of a set or the machine's board driver.
class TProgramContext final : public TDeviceSetupLibrary {
 public:
  // setName empty: no virtual boards, the machine's own backend.
  TProgramContext(bool simulate, const std::string& setName);

  TBoardLink& Link() { return *link_; }
  sim::TVirtualBus* Bus() { return bus_.get(); }
  TClock& Clock() { return clock_; }

  bool Load() override;
  void Release() override;
  bool Loaded() const { return loaded_; }

 private:
  TRealClock clock_;
  std::unique_ptr<TDebugSink> debug_;
  TMappedPageAllocator pages_;
  std::unique_ptr<sim::TVirtualBus> bus_;
  std::unique_ptr<TDeviceBackend> backend_;
  std::unique_ptr<TPlatform> platform_;
  std::unique_ptr<TBoardLink> link_;
  bool loaded_ = false;
};

}  // namespace velmarin
