// Why a scan found no board, as the window's log and the console say it: the
// board driver missing, no board on the bus, boards this user may not open.
#include <gtest/gtest.h>

#include "platform/devices/machine_devices.h"
#include "support/sim_rig.h"

namespace velmarin {
namespace {

enum class TBoardOnBus { None, Opens, RefusedForPermission, HeldByAnotherProgram };

TEST(NoBoardsReason, NamesWhatKeepsBoardsFromBeingFound) {
  const struct {
    bool driverInstalled;
    TBoardOnBus board;
    std::string expected;
  } cases[] = {
      {false, TBoardOnBus::None, kNoBoardDriverText},
      {true, TBoardOnBus::None, kNoBoardPluggedText},
      {true, TBoardOnBus::RefusedForPermission, kNoPermissionText},
      // Boards that open, or that another program holds, are named by their
      // own lines in the list: nothing to add.
      {true, TBoardOnBus::Opens, ""},
      {true, TBoardOnBus::HeldByAnotherProgram, ""},
  };
  for (const auto& c : cases) {
    test::TSimRig rig;
    std::uint32_t error = 0;
    DeviceHandle holder = kNoDevice;
    if (c.board != TBoardOnBus::None) {
      sim::TVirtualBoard& board = rig.AddBoard("a");
      board.RefuseOpenByPath = c.board == TBoardOnBus::RefusedForPermission;
      if (c.board == TBoardOnBus::HeldByAnotherProgram) holder = rig.Bus.Open(board.InterfacePath(), error);
    }
    EXPECT_EQ(NoBoardsReason(rig.Platform.Devices, c.driverInstalled), c.expected)
        << "driver " << c.driverInstalled << ", board " << static_cast<int>(c.board);
    if (holder != kNoDevice) rig.Bus.Close(holder);
    for (const auto& board : rig.Bus.Boards()) {
      EXPECT_EQ(board->OpenHandle, kNoDevice) << "a board opened to tell why is closed again";
    }
  }
}

}  // namespace
}  // namespace velmarin
