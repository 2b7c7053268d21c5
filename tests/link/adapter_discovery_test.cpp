#include <gtest/gtest.h>

#include "link/adapter.h"
#include "link/board_link.h"
#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// Two answers are checked for each path. matched says that the path fits a known row, while the
// kind is 0 unless that row suits the wanted kind: pid_1802 with 2 wanted is matched but yields 0.
// Kind 100 is given when 2 or 3 is wanted, not for 1.
TEST(ClassifyInterfacePath, FollowsThePathTable) {
  struct Case {
    const char* path;
    std::int32_t wanted;
    std::int32_t kind;
    bool matched;
  } const cases[] = {
      {"\\\\?\\usb#vid_6e2d&pid_1802#x#{g}", 3, 3, true},
      {"\\\\?\\usb#vid_6e2d&pid_1802#x#{g}", 2, 0, true},
      {"\\\\?\\usb#ven_6e2d&dev_1802#x#{g}", 3, 3, true},
      {"\\\\?\\usb#vid_6e2d&pid_1801#x#{g}", 2, 2, true},
      {"\\\\?\\usb#vid_6e2d&pid_1801#x#{g}", 3, 0, true},
      {"\\\\?\\usb#vid_04b4&pid_8613#x#{g}", 3, 100, true},
      {"\\\\?\\usb#vid_0547&pid_2131#x#{g}", 2, 100, true},
      {"\\\\?\\usb#ven_0547&dev_2131#x#{g}", 1, 0, true},
      {"\\\\?\\pci#ven_6e2d&dev_1801#x#{g}", 1, 1, true},
      {"\\\\?\\pci#ven_6e2d&dev_1802#x#{g}", 3, 0, false},  // the PCI row only
      {"\\\\?\\USB#VID_6E2D&PID_1802#x#{g}", 3, 0, false},  // the tests are case-sensitive
      {"\\\\?\\hid#vid_6e2d&pid_1802#x#{g}", 3, 0, false},
  };
  for (const Case& c : cases) {
    // Reset for each row, so a true can only come from this call.
    bool matched = false;
    EXPECT_EQ(ClassifyInterfacePath(c.path, c.wanted, matched), c.kind) << c.path << " wanted " << c.wanted;
    EXPECT_EQ(matched, c.matched) << c.path;
  }
}

TEST(AdapterDiscovery, BoardIndexesCountOpenableDevicesInEnumerationOrder) {
  TSimRig rig;
  rig.AddBoard("a");
  rig.AddBoard("b");
  rig.AddBoard("c");
  TUSBAdapter& zero = rig.OpenSlot(0);
  ASSERT_TRUE(zero.IsOpen());
  EXPECT_EQ(rig.Bus.Board("a")->OpenHandle, zero.Handle);

  // Board 0's device is held: the search for board 1 skips it without counting
  // it and takes the third matching device.
  TUSBAdapter& one = rig.OpenSlot(1);
  ASSERT_TRUE(one.IsOpen());
  EXPECT_EQ(rig.Bus.Board("c")->OpenHandle, one.Handle);
  EXPECT_EQ(one.BoardIndex, 1);
  EXPECT_EQ(one.DeviceKind, kKindUsbBoard1802);
}

// The counterpart to the test above: once slot 0 is closed, "a" can be opened again and counts as
// 0, so index 1 means "b". An index therefore depends on which devices are held at that moment.
TEST(AdapterDiscovery, BoardsOpenedOneAtATimeGetTheirOwnDevices) {
  TSimRig rig;
  rig.AddBoard("a");
  rig.AddBoard("b");
  rig.OpenSlot(0).CloseDevice();
  TUSBAdapter& one = rig.OpenSlot(1);
  EXPECT_EQ(rig.Bus.Board("b")->OpenHandle, one.Handle);
}

TEST(AdapterDiscovery, ControllerWithoutFirmwareCountsWithTheBoards) {
  TSimRig rig;
  rig.AddBareController("bare");
  rig.AddBoard("board");
  TUSBAdapter& zero = rig.OpenSlot(0);
  EXPECT_EQ(zero.DeviceKind, kKindBareController);
  // Closed so that the bare controller counts as 0 in the next search; while held it would be
  // skipped and "board" would move to index 0.
  zero.CloseDevice();
  TUSBAdapter& one = rig.OpenSlot(1);
  EXPECT_EQ(one.DeviceKind, kKindUsbBoard1802);
  EXPECT_EQ(rig.Bus.Board("board")->OpenHandle, one.Handle);
}

TEST(AdapterDiscovery, OtherProductIsSkippedButItsPathRemembered) {
  TSimRig rig;
  sim::TVirtualBoardSpec spec;
  spec.Name = "old";
  spec.ProductId = 0x1801;
  sim::TVirtualBoard& old = rig.Bus.AddBoard(spec);
  TUSBAdapter& adapter = rig.Slot(0);
  // The path is recognised but its kind is not the wanted one, so nothing is opened and the result
  // is 6. The path text is filled in all the same, which means a non-empty path does not show that
  // a device is open.
  EXPECT_EQ(adapter.OpenDevice(0, kKindUsbBoard1802), 6);
  EXPECT_FALSE(adapter.IsOpen());
  EXPECT_EQ(adapter.DevicePathText(), old.InterfacePath());
  EXPECT_EQ(old.OpenHandle, kNoDevice);
}

TEST(AdapterDiscovery, FallbackNamesReachBoardsWhosePathsDoNotOpen) {
  TSimRig rig;
  // With opening by path refused, the search goes on to numbered device names, where the number
  // equals the board index asked for.
  rig.AddBoard("a").RefuseOpenByPath = true;
  rig.AddBoard("b").RefuseOpenByPath = true;
  TUSBAdapter& zero = rig.OpenSlot(0);
  ASSERT_TRUE(zero.IsOpen());
  EXPECT_EQ(zero.DevicePathText(), "\\\\.\\PONTIX-0");
  zero.CloseDevice();
  TUSBAdapter& one = rig.OpenSlot(1);
  ASSERT_TRUE(one.IsOpen());
  EXPECT_EQ(one.DevicePathText(), "\\\\.\\PONTIX-1");
  EXPECT_EQ(rig.Bus.Board("b")->OpenHandle, one.Handle);
}

// A board pinned to its place whose path does not open (refused, or held by
// another program) is not reached through a fallback name, which would open
// whichever board has that number: the other board is left alone.
TEST(AdapterDiscovery, APinnedPlaceIsNeverReachedThroughAFallbackName) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held elsewhere" : "refused by its path");
    TSimRig rig;
    sim::TVirtualBoard& other = rig.AddBoard("1-1");
    sim::TVirtualBoard& pinned = rig.AddBoard("1-2");
    std::uint32_t error = 0;
    if (held) {
      ASSERT_NE(rig.Bus.Open(pinned.InterfacePath(), error), kNoDevice);
    } else {
      pinned.RefuseOpenByPath = true;
    }
    TUSBAdapter& adapter = rig.Slot(0);
    adapter.Place = "1-2";
    EXPECT_NE(adapter.OpenDevice(0, kKindUsbBoard1802), 0);
    EXPECT_FALSE(adapter.IsOpen());
    EXPECT_EQ(other.OpensTried, 0);
    EXPECT_EQ(other.OpenHandle, kNoDevice);
  }
}

// A board pinned to its place that another program has open for a moment
// (a list beside the run) is waited for, a while, instead of failing the
// open at once; held for longer, the open fails with the reason kept.
TEST(AdapterDiscovery, APinnedBoardHeldForAMomentIsWaitedFor) {
  struct TCase {
    std::uint64_t HeldMs;
    bool Opens;
  } const cases[] = {{0, true}, {300, true}, {kHeldPlaceWaitMs - 100, true}, {kHeldPlaceWaitMs + 500, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.HeldMs);
    TSimRig rig;
    rig.AddBoard("1-1");
    sim::TVirtualBoard& pinned = rig.AddBoard("1-2");
    const std::uint64_t start = rig.Clock.NowNs();
    pinned.Faults.HeldElsewhereUntilNs = start + c.HeldMs * 1'000'000u;
    TUSBAdapter& adapter = rig.Slot(0);
    adapter.Place = "1-2";
    EXPECT_EQ(adapter.OpenDevice(0, kKindUsbBoard1802) == 0, c.Opens);
    EXPECT_EQ(adapter.IsOpen(), c.Opens);
    if (c.Opens) {
      EXPECT_EQ(pinned.OpenHandle, adapter.Handle);
      EXPECT_LE(rig.Clock.NowNs() - start, (c.HeldMs + kHeldPlaceRetryMs) * 1'000'000u) << "waited no longer than needed";
    } else {
      EXPECT_EQ(adapter.LastOpenError, kErrorSharingViolation);
    }
  }
  // A board that is not pinned is not waited for: the search goes on to the
  // next board, as the board indexes count the boards that open.
  TSimRig rig;
  rig.AddBoard("1-1").Faults.HeldElsewhereUntilNs = rig.Clock.NowNs() + 300'000'000u;
  sim::TVirtualBoard& next = rig.AddBoard("1-2");
  const std::uint64_t start = rig.Clock.NowNs();
  TUSBAdapter& adapter = rig.OpenSlot(0);
  EXPECT_EQ(next.OpenHandle, adapter.Handle);
  EXPECT_LT(rig.Clock.NowNs() - start, 50'000'000u);
}

TEST(AdapterDiscovery, NothingToOpen) {
  TSimRig rig;
  EXPECT_EQ(rig.Slot(0).OpenDevice(0, 3), 6);
  rig.AddBoard("a");
  rig.Bus.FailEnumeration = true;
  // A board is present now, but the failed enumeration still ends in 6.
  EXPECT_EQ(rig.Slot(0).OpenDevice(0, 3), 6);
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0));
  EXPECT_TRUE(rig.Debug.Lines().empty());
}

// The 400-character name makes the path longer than the adapter's field. Opening has to use the
// full path, and only the stored copy is cut, to kDevicePathBytes - 1 characters with a
// terminating NUL.
TEST(AdapterDiscovery, LongDevicePathsOpenAndAreKeptCutToTheField) {
  TSimRig rig;
  const std::string name(400, 'x');
  sim::TVirtualBoard& board = rig.AddBoard(name);
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  EXPECT_EQ(board.OpenHandle, adapter.Handle);
  EXPECT_EQ(adapter.DevicePathText(), board.InterfacePath().substr(0, kDevicePathBytes - 1));
  EXPECT_EQ(adapter.DevicePath.back(), '\0');
}

TEST(AdapterOpen, NestedOpensOnlyCount) {
  TSimRig rig;
  rig.AddBoard("a");
  rig.AddBoard("b");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  const DeviceHandle handle = adapter.Handle;
  const std::size_t requests = rig.Bus.Transcript().Size();
  // The other index and kind are ignored because the adapter is already open: the call succeeds,
  // raises OpenCount and sends no request.
  EXPECT_EQ(adapter.OpenDevice(1, kKindPciBoard), 0);
  EXPECT_EQ(adapter.OpenCount, 2);
  EXPECT_EQ(adapter.Handle, handle);
  EXPECT_EQ(adapter.BoardIndex, 0);
  EXPECT_EQ(rig.Bus.Transcript().Size(), requests);

  // Each open needs its own close. The first one lowers the count from 2 to 1 and the device stays
  // open; the second releases it, while the adapter object remains in its slot.
  adapter.CloseDevice();
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
  adapter.CloseDevice();
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0));
  EXPECT_NE(rig.Link.Adapter(0), nullptr);
  EXPECT_EQ(rig.Bus.Board("a")->OpenHandle, kNoDevice);
  adapter.CloseDevice();  // a closed adapter is left alone
  EXPECT_EQ(adapter.OpenCount, 0);
}

TEST(AdapterOpen, DetectProtocolAsksInItsOrder) {
  TSimRig rig;
  rig.AddBoard("a", {0, 8, 52}).DriverVersionWords = {6, 0x0102, 0x0317};
  TUSBAdapter& adapter = rig.OpenSlot(0);
  const auto& records = rig.Bus.Transcript().Records();
  // Stops the test before the indexes below could run past a shorter transcript.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0].Code, 0x222074u);
  EXPECT_EQ(records[1].Code, 0x222E00u);
  EXPECT_EQ(records[2].Out, (std::vector<std::uint8_t>{0xFF}));
  EXPECT_EQ(records[3].Code, 0x22204Eu);
  EXPECT_EQ(records[4].Out, (std::vector<std::uint8_t>{0x10}));
  EXPECT_EQ(records[5].Out, (std::vector<std::uint8_t>{0, 8, 52}));
  EXPECT_EQ(records[6].Code, 0x222258u);
  EXPECT_EQ(records[6].In, (std::vector<std::uint8_t>{1, 0, 0, 0}));

  // The words 6, 0x0102 and 0x0317 become the bytes 06, 02 and 17.
  EXPECT_EQ(adapter.ReportedDriverVersion, 0x060217u);  // minor and build cut to a byte
  EXPECT_EQ(adapter.DriverVersion, 0x060211u);
  // One byte for each part of 0.8.52, and 52 is 0x34.
  EXPECT_EQ(adapter.FirmwareVersion, 0x000834u);
  EXPECT_EQ(adapter.Protocol, 2);
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[ADAPTER0] protocol: 2"}));
}

// Minor 7 selects protocol 1, and 8 or 9 select 2. Other values leave the field as it was, which
// is why minor 10 appears with two different starting values.
TEST(AdapterOpen, ProtocolFollowsTheFirmwareMinorVersion) {
  struct Case {
    std::uint8_t minor;
    std::int32_t before;
    std::int32_t after;
  } const cases[] = {{7, 0, 1}, {8, 1, 2}, {9, 0, 2}, {10, 1, 1}, {10, 2, 2}, {3, 0, 0}};
  for (const Case& c : cases) {
    TSimRig rig;
    rig.AddBoard("a", {0, c.minor, 1});
    TUSBAdapter& adapter = rig.Slot(0);
    adapter.Protocol = c.before;
    adapter.OpenDevice(0, 3);
    EXPECT_EQ(adapter.Protocol, c.after) << "minor " << int{c.minor};
    EXPECT_EQ(rig.Debug.Lines().back(), "[ADAPTER0] protocol: " + std::to_string(c.after));
  }
}

TEST(AdapterOpen, BareControllerStaysOpenAndKeepsItsFields) {
  TSimRig rig;
  rig.AddBareController("bare");
  TUSBAdapter& adapter = rig.Slot(0);
  // Preset as if left by an earlier board. The controller supplies no version, so the open must
  // not overwrite either field, and no protocol line is logged.
  adapter.FirmwareVersion = 0x000727;
  adapter.Protocol = 1;
  adapter.OpenDevice(0, 3);
  EXPECT_TRUE(adapter.IsOpen());  // pipe refusals carry 87
  EXPECT_EQ(adapter.FirmwareVersion, 0x000727u);
  EXPECT_EQ(adapter.Protocol, 1);
  EXPECT_TRUE(rig.Debug.Lines().empty());
}

TEST(AdapterOpen, RefusalThatDropsTheAdapterStillReportsOpen) {
  TSimRig rig;
  // This is the second request of an open, as the order test shows. Its refusal closes the device
  // in the middle of the open.
  rig.AddBoard("a").Faults.Refusals.push_back({0x222E00, 31, 0, 1});
  TUSBAdapter& adapter = rig.Slot(0);
  // The 0 does not prove that the device is still open, so a caller has to ask IsOpen afterwards.
  EXPECT_EQ(adapter.OpenDevice(0, 3), 0);
  EXPECT_FALSE(adapter.IsOpen());
  EXPECT_EQ(rig.Bus.Transcript().Size(), 2u);  // nothing after the drop
  EXPECT_EQ(rig.Bus.Board("a")->OpenHandle, kNoDevice);
}

// Closing clears the handle, driver version, flags, identified mark and ident. Because Protocol
// survives, a later open of a board with an unlisted minor version starts from the old value.
TEST(AdapterClose, ClosingKeepsKindFirmwareAndProtocol) {
  TSimRig rig;
  rig.AddBoard("a", {0, 7, 39});
  TUSBAdapter& adapter = rig.OpenSlot(0);
  adapter.SetIdent("2005-Q4C-1034-9-0493");
  adapter.SetIdentified(true);
  adapter.DeviceFlags = 3;
  adapter.CloseDevice();
  EXPECT_EQ(adapter.Handle, kNoDevice);
  EXPECT_EQ(adapter.FirmwareVersion, 0x000727u);
  EXPECT_EQ(adapter.Protocol, 1);
  EXPECT_EQ(adapter.DeviceKind, kKindUsbBoard1802);
  EXPECT_EQ(adapter.DriverVersion, 0u);
  EXPECT_EQ(adapter.DeviceFlags, 0u);
  EXPECT_FALSE(adapter.Identified);
  EXPECT_EQ(adapter.GetIdent(), "");
}

// The ident fills its 20 characters completely, so reading must stop at the field's end instead of
// looking for a NUL. The shorter second ident shows that nothing of the longer one remains behind
// it.
TEST(AdapterIdent, TwentyCharactersWithoutTerminator) {
  TSimRig rig;
  TUSBAdapter& adapter = rig.Slot(0);
  adapter.SetIdent("2005-Q4C-1034-9-0493-and-more");
  EXPECT_EQ(adapter.GetIdent(), "2005-Q4C-1034-9-0493");
  adapter.SetIdent("short");
  EXPECT_EQ(adapter.GetIdent(), "short");
}

TEST(IsBoardOpen, OutOfRangeAndEmptySlots) {
  TSimRig rig;
  EXPECT_FALSE(IsBoardOpen(rig.Link, -1));
  EXPECT_FALSE(IsBoardOpen(rig.Link, 17));
  EXPECT_FALSE(IsBoardOpen(rig.Link, 16));
  // There is no adapter here at all, whereas a closed board still has one, so IsBoardOpen has to
  // answer false in both situations.
  EXPECT_EQ(rig.Link.Adapter(17), nullptr);
}

}  // namespace
}  // namespace velmarin
