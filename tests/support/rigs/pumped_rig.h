#pragma once
#include "link/board_link.h"
#include "platform/platform.h"
#include "platform/time/pumping_clock.h"
#include "sim/bus/virtual_bus.h"
#include "support/rigs/rig_devices.h"

namespace velmarin::test {

// Virtual boards on a virtual clock with a board link that waits as the
// program's does: its clock runs an event pump (the window's events) during
// the waits. TSimRig's link waits on the virtual clock alone.
struct TPumpedRig {
  TVirtualClock Clock;
  TPumpingClock Pumped{Clock};
  TCapturingDebugSink Debug;
  TMappedPageAllocator Pages;
  sim::TVirtualBus Bus{Clock};
  TRigDevices Devices{Bus};
  TPlatform Platform{Devices.Backend(), Pumped, Debug, Pages};
  TBoardLink Link{Platform};
};

}  // namespace velmarin::test
