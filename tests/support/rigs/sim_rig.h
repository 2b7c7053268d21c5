#pragma once
#include <memory>
#include <string>

#include "link/adapter.h"
#include "link/board_link.h"
#include "platform/platform.h"
#include "sim/bus/virtual_bus.h"
#include "support/rigs/rig_devices.h"

namespace velmarin::test {

// A virtual bus on a virtual clock with a fresh board link: the starting point
// of every test that talks to boards. TDebug takes the link's debug lines:
// TSimRig keeps them for the test to read; a long run may drop them.
template <typename TDebug>
struct TSimRigWith {
  TVirtualClock Clock;
  TDebug Debug;
  TMappedPageAllocator Pages;
  sim::TVirtualBus Bus{Clock};
  TRigDevices Devices{Bus};
  TPlatform Platform{Devices.Backend(), Clock, Debug, Pages};
  TBoardLink Link{Platform};

  sim::TVirtualBoard& AddBoard(const std::string& name, std::array<std::uint8_t, 3> version = {0, 8, 54}) {
    sim::TVirtualBoardSpec spec;
    spec.Name = name;
    spec.FirmwareVersion = version;
    return Bus.AddBoard(spec);
  }

  sim::TVirtualBoard& AddBareController(const std::string& name) {
    sim::TVirtualBoardSpec spec;
    spec.Name = name;
    spec.VendorId = 0x04B4;
    spec.ProductId = 0x8613;
    spec.Code = sim::TCodeKind::None;
    return Bus.AddBoard(spec);
  }

  // The adapter of a slot, created when the slot is empty.
  TUSBAdapter& Slot(int board) {
    auto& slot = Link.Adapters[static_cast<std::size_t>(board)];
    if (!slot) slot = std::make_unique<TUSBAdapter>(Platform);
    return *slot;
  }

  // Opens a slot as the board registry does (wanted kind 3).
  TUSBAdapter& OpenSlot(int board) {
    TUSBAdapter& adapter = Slot(board);
    adapter.OpenDevice(board, kKindUsbBoard1802);
    return adapter;
  }
};

using TSimRig = TSimRigWith<TCapturingDebugSink>;

}  // namespace velmarin::test
