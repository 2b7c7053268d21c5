// Why a scan found no board, as the window's log and the console say it: the
// board driver missing, no board on the bus, boards this user may not open.
#include <gtest/gtest.h>

#include "platform/devices/machine_devices.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

enum class TBoardOnBus { None, Opens, RefusedForPermission, HeldByAnotherProgram };

TEST(NoBoardsReason, NamesWhatKeepsBoardsFromBeingFound) {
  const struct {
    TBoardDriver driver;
    TBoardOnBus board;
    std::string expected;
  } cases[] = {
      {TBoardDriver::Missing, TBoardOnBus::None, kNoBoardDriverText},
      {TBoardDriver::Installed, TBoardOnBus::None, kNoBoardPluggedText},
      {TBoardDriver::Installed, TBoardOnBus::RefusedForPermission, kNoPermissionText},
      // Boards that open, or that another program holds, are named by their
      // own lines in the list: nothing to add.
      {TBoardDriver::Installed, TBoardOnBus::Opens, ""},
      {TBoardDriver::Installed, TBoardOnBus::HeldByAnotherProgram, ""},
      // Nothing is known when the machine's list could not be read: a board
      // on the bus changes nothing of that.
      {TBoardDriver::Unknown, TBoardOnBus::Opens, std::string(kDeviceListUnreadableText) + " (error 1450)"},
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
    EXPECT_EQ(NoBoardsReason(rig.Platform.Devices, c.driver, 1450), c.expected)
        << "driver " << static_cast<int>(c.driver) << ", board " << static_cast<int>(c.board);
    if (holder != kNoDevice) rig.Bus.Close(holder);
    for (const auto& board : rig.Bus.Boards()) {
      EXPECT_EQ(board->OpenHandle, kNoDevice) << "a board opened to tell why is closed again";
    }
  }
}

// Devices whose list of boards cannot be read: the reason says so, with the
// error, rather than "no board plugged in".
class TUnlistableDevices final : public TDeviceBackend {
 public:
  bool ListInterfacePaths(const TGuid&, std::vector<std::string>& paths) override {
    paths.clear();
    return false;
  }
  DeviceHandle Open(const std::string&, std::uint32_t& error) override {
    error = 2;
    return kNoDevice;
  }
  void Close(DeviceHandle) override {}
  bool IoControl(DeviceHandle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                 std::uint32_t&) override {
    return false;
  }
  std::uint32_t LastError() const override { return 1167; }
};

TEST(NoBoardsReason, AListOfBoardsThatCannotBeReadIsNoEmptyBus) {
  TUnlistableDevices devices;
  EXPECT_EQ(NoBoardsReason(devices, TBoardDriver::Installed), std::string(kDeviceListUnreadableText) + " (error 1167)");
}

}  // namespace
}  // namespace velmarin
