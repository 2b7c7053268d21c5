// The Windows backend's own calls: with the fake driver before the virtual
// boards, and with the system's calls under wine, where no board driver exists.
#include <gtest/gtest.h>

#include "board/board_registry.h"
#include "link/adapter.h"
#include "link/board_commands.h"
#include "link/board_link.h"
#include "platform/platform.h"
#include "platform/devices/win_errors.h"
#include "platform/devices/windows_device_backend.h"
#include "sim/sets/board_sets.h"
#include "sim/board/driver_requests.h"
#include "support/fakes/fake_windows_driver.h"

namespace velmarin {
namespace {

// Virtual boards behind the fake driver, reached through the Windows backend.
struct TWindowsRig {
  TVirtualClock Clock;
  TCapturingDebugSink Debug;
  TMappedPageAllocator Pages;
  sim::TVirtualBus Bus{Clock};
  test::TFakeWindowsDriver Driver{Bus};
  std::unique_ptr<TWindowsDeviceBackend> Backend = std::make_unique<TWindowsDeviceBackend>(Driver, Debug);
  TPlatform Platform{*Backend, Clock, Debug, Pages};
  TBoardLink Link{Platform};

  sim::TVirtualBoard& Add(const std::string& name, std::uint16_t product = 0x1802) {
    sim::TVirtualBoardSpec spec;
    spec.Name = name;
    spec.ProductId = product;
    return Bus.AddBoard(spec);
  }
};

TEST(WindowsBackend, ListsThePathsWithTheirIdsAskingEachPathsSizeFirst) {
  TWindowsRig rig;
  rig.Add("a");
  rig.Add("b", 0x1801);
  rig.Add("c");
  std::vector<std::string> expected;
  ASSERT_TRUE(rig.Bus.ListInterfacePaths(kUsbDeviceInterfaceClass, expected));
  std::vector<std::string> paths;
  ASSERT_TRUE(rig.Backend->ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
  EXPECT_EQ(paths, expected);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_NE(paths[1].find("vid_6e2d&pid_1801"), std::string::npos) << paths[1];
  EXPECT_EQ(rig.Driver.SizeQueries, 3);
  EXPECT_EQ(rig.Driver.OpenLists, 0) << "every device list is destroyed";
  EXPECT_TRUE(rig.Driver.Misuse.empty()) << rig.Driver.Misuse.front();
}

// An empty list comes with a last error that means nothing: the return value
// decides. No list at all is a failure with the driver's error.
TEST(WindowsBackend, AnEmptyListIsAListAndNoListIsAFailure) {
  TWindowsRig rig;
  std::vector<std::string> paths{"left over"};
  EXPECT_TRUE(rig.Backend->ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
  EXPECT_TRUE(paths.empty());
  rig.Add("a");
  rig.Bus.FailEnumeration = true;
  EXPECT_FALSE(rig.Backend->ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(rig.Driver.OpenLists, 0);
}

TEST(WindowsBackend, BindsTheSetupLibraryOnceAndReleasesItAtTheEnd) {
  TWindowsRig rig;
  EXPECT_EQ(rig.Driver.Binds, 1);
  EXPECT_TRUE(rig.Backend->StartProblem().empty());
  rig.Backend.reset();
  EXPECT_EQ(rig.Driver.Releases, 1);

  test::TFakeWindowsDriver missing(rig.Bus);
  missing.SetupLibraryMissing = true;
  TWindowsDeviceBackend backend(missing, rig.Debug);
  EXPECT_EQ(backend.StartProblem(), "The device setup library could not be loaded: no board can be found");
  std::vector<std::string> paths;
  EXPECT_FALSE(backend.ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
  EXPECT_EQ(missing.OpenLists, 0);
}

TEST(WindowsBackend, OpensExclusivelyAndGivesTheDriversErrors) {
  TWindowsRig rig;
  rig.Add("a");
  std::vector<std::string> paths;
  ASSERT_TRUE(rig.Backend->ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
  std::uint32_t error = 0;
  const DeviceHandle first = rig.Backend->Open(paths[0], error);
  ASSERT_NE(first, kNoDevice);
  EXPECT_EQ(rig.Backend->Open(paths[0], error), kNoDevice);
  EXPECT_EQ(error, kErrorSharingViolation);
  EXPECT_EQ(rig.Backend->Open("\\\\.\\PONTIX-7", error), kNoDevice);
  EXPECT_EQ(error, kErrorFileNotFound);
  rig.Backend->Close(first);
  EXPECT_NE(rig.Backend->Open(paths[0], error), kNoDevice) << "a closed device opens again";
  EXPECT_TRUE(rig.Driver.Misuse.empty()) << rig.Driver.Misuse.front();
}

// The board link on the Windows backend: the board answers, a refusal comes
// back with the driver's error and keeps the board, an unplugged board's
// requests fail with 1167 and the board is dropped.
TEST(WindowsBackend, TheLinkWorksThroughItAndSeesRefusalsAndUnplugs) {
  TWindowsRig rig;
  sim::TVirtualBoard& board = rig.Add("a");
  ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
  std::uint8_t major = 0, minor = 0, build = 0;
  ASSERT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
  EXPECT_EQ(minor, 8);
  EXPECT_EQ(build, 54);

  board.Faults.Refusals.push_back({sim::kDriverPipeRead, kErrorBusy, 0, 1});
  EXPECT_NE(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
  EXPECT_EQ(rig.Backend->LastError(), kErrorBusy);
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0) << "the next request goes through";

  rig.Bus.Unplug("a");
  EXPECT_NE(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
  EXPECT_EQ(rig.Backend->LastError(), kErrorDeviceNotConnected);
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0));
  EXPECT_TRUE(rig.Driver.Misuse.empty()) << rig.Driver.Misuse.front();
}

// A request the driver never ends (a board that stopped answering) holds the
// program no longer than the bound: it is cancelled, fails with 121 and the
// board is dropped; the next open works. Nothing is left behind.
TEST(WindowsBackend, ARequestThatNeverEndsIsCancelledAtTheBound) {
  TWindowsRig rig;
  rig.Add("a");
  ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
  rig.Driver.WaitBounds.clear();
  rig.Driver.NeverComplete = sim::kDriverPipeRead;
  std::uint8_t major = 0, minor = 0, build = 0;
  EXPECT_NE(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
  EXPECT_EQ(rig.Backend->LastError(), kErrorSemaphoreTimeout);
  EXPECT_EQ(rig.Driver.Cancelled, 1);
  EXPECT_FALSE(rig.Driver.WaitBounds.empty());
  EXPECT_EQ(rig.Driver.WaitBounds.back(), kRequestTimeoutMs);
  EXPECT_FALSE(IsBoardOpen(rig.Link, 0)) << "a board that stopped answering is dropped";
  rig.Driver.NeverComplete = 0;
  ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
  CloseBoard(rig.Link, 0);
  EXPECT_EQ(rig.Driver.OpenEvents, 0) << "every request's event is closed";
  EXPECT_TRUE(rig.Driver.Misuse.empty()) << rig.Driver.Misuse.front();
}

// A request at the bound, by what the driver does with it: a request that
// ends just as the bound passes counts as ended; one that does not end even
// when cancelled drops the board at the cancel's bound, keeps its buffers and
// event for the driver, and the program goes on with the board opened again.
// Checked on a generation 2 board and a revision 1.6 board.
TEST(WindowsBackend, ARequestAtTheBoundEndsAsTheDriverEndsIt) {
  struct TCase {
    const char* Set;
    bool EndsAtTheBound;  // else it never ends, not even when cancelled
  };
  const TCase cases[] = {
      {"standard-cii", true},
      {"standard-cii", false},
      {"standard-ciii-rev16", true},
      {"standard-ciii-rev16", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Set) + (c.EndsAtTheBound ? ", ends at the bound" : ", never ends"));
    TWindowsRig rig;
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet(c.Set));
    ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
    std::uint8_t major = 0, minor = 0, build = 0;
    ASSERT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
    const std::uint8_t expected[3] = {major, minor, build};
    rig.Driver.WaitBounds.clear();
    (c.EndsAtTheBound ? rig.Driver.EndsAtTheBound : rig.Driver.NeverEnds) = sim::kDriverPipeRead;
    major = minor = build = 0;
    const int status = ReadFirmwareVersion(rig.Link, 0, major, minor, build);
    for (DWORD bound : rig.Driver.WaitBounds) EXPECT_NE(bound, INFINITE);
    if (c.EndsAtTheBound) {
      EXPECT_EQ(status, 0) << "a request that ended counts";
      EXPECT_EQ(major, expected[0]);
      EXPECT_EQ(minor, expected[1]);
      EXPECT_EQ(build, expected[2]);
      EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
      EXPECT_EQ(rig.Driver.Cancelled, 0);
      CloseBoard(rig.Link, 0);
    } else {
      EXPECT_NE(status, 0);
      EXPECT_EQ(rig.Backend->LastError(), kErrorSemaphoreTimeout);
      EXPECT_EQ(rig.Driver.Cancelled, 1);
      EXPECT_FALSE(IsBoardOpen(rig.Link, 0)) << "a board whose driver holds a request is dropped";
      EXPECT_EQ(rig.Driver.OpenEvents, 1) << "the held request keeps its event";
      // The program goes on: the board opens again and answers.
      rig.Driver.NeverEnds = 0;
      ASSERT_EQ(OpenBoard(rig.Link, 0), 1);
      EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
      // The driver ends the held request at last, into buffers still its own;
      // the next request lets go of them.
      rig.Driver.EndHeldRequests();
      EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), 0);
      CloseBoard(rig.Link, 0);
    }
    EXPECT_EQ(rig.Driver.OpenEvents, 0) << "every ended request's event is closed";
    EXPECT_TRUE(rig.Driver.Misuse.empty()) << rig.Driver.Misuse.front();
  }
}

// The system's own calls (wine has no board driver): the setup library binds,
// the board class lists nothing, and a board path does not open.
TEST(WindowsBackend, TheSystemsCallsFindNoBoardWithoutTheDriver) {
  TCapturingDebugSink debug;
  const std::unique_ptr<TWin32Calls> calls = SystemWin32Calls();
  TWindowsDeviceBackend backend(*calls, debug);
  EXPECT_TRUE(backend.StartProblem().empty());
  std::vector<std::string> paths{"left over"};
  EXPECT_TRUE(backend.ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
  EXPECT_TRUE(paths.empty());
  std::uint32_t error = 0;
  EXPECT_EQ(backend.Open("\\\\?\\usb#vid_6e2d&pid_1802#1-1#{36fc9e60-c465-11cf-8056-444553540000}", error),
            kNoDevice);
  EXPECT_NE(error, 0u);
  std::uint32_t listError = 0;
  EXPECT_EQ(backend.DriverInstalled(kUsbDeviceInterfaceClass, listError), TBoardDriver::Missing)
      << "wine has no board driver (error " << listError << ")";
}

// A machine where the board driver was never installed publishes no board
// interface at all; one where it was keeps the interface of a board unplugged
// since, so "no driver" and "no board plugged in" are told apart.
TEST(WindowsBackend, TellsAMissingDriverFromNoBoardPluggedIn) {
  const struct {
    bool installed;
    bool plugged;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    TWindowsRig rig;
    rig.Driver.DriverInstalled = c.installed;
    if (c.plugged) rig.Add("a");
    std::uint32_t listError = 0;
    EXPECT_EQ(rig.Backend->DriverInstalled(kUsbDeviceInterfaceClass, listError),
              c.installed ? TBoardDriver::Installed : TBoardDriver::Missing)
        << c.installed << c.plugged;
    std::vector<std::string> paths;
    EXPECT_TRUE(rig.Backend->ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
    EXPECT_EQ(paths.size(), c.plugged ? 1u : 0u) << "the unplugged board's interface is not listed as present";
    EXPECT_EQ(rig.Driver.OpenLists, 0);
    EXPECT_TRUE(rig.Driver.Misuse.empty()) << rig.Driver.Misuse.front();
  }
}

// What the program says when a scan finds no board, as the machine's devices
// tell it: a list that cannot be read at all says so with its error number,
// and blames neither a missing driver nor an empty bus.
TEST(WindowsBackend, AListThatCannotBeReadIsNotAMissingDriver) {
  const std::string unreadable = kDeviceListUnreadableText;
  const struct {
    const char* name;
    bool installed;
    DWORD listError;         // every list refused with this
    DWORD enumerationError;  // a list made, its first interface unreadable
    std::string said;
  } cases[] = {
      {"no driver", false, 0, 0, kNoBoardDriverText},
      {"driver, no board", true, 0, 0, kNoBoardPluggedText},
      {"list refused", true, ERROR_NOT_ENOUGH_MEMORY, 0, unreadable + " (error 8)"},
      {"list refused, no driver", false, ERROR_ACCESS_DENIED, 0, unreadable + " (error 5)"},
      {"list unreadable", true, 0, ERROR_GEN_FAILURE, unreadable + " (error 31)"},
  };
  for (const auto& c : cases) {
    TWindowsRig rig;
    rig.Driver.DriverInstalled = c.installed;
    rig.Driver.ListError = c.listError;
    rig.Driver.EnumerationError = c.enumerationError;
    std::uint32_t listError = 0;
    const TBoardDriver driver = rig.Backend->DriverInstalled(kUsbDeviceInterfaceClass, listError);
    EXPECT_EQ(NoBoardsReason(*rig.Backend, driver, listError), c.said) << c.name;
    EXPECT_EQ(rig.Driver.OpenLists, 0) << c.name << ": every device list is destroyed";
    EXPECT_TRUE(rig.Driver.Misuse.empty()) << c.name << ": " << rig.Driver.Misuse.front();
  }
}

}  // namespace
}  // namespace velmarin
