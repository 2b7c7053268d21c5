/*
 * Puts controller firmware images into a virtual board's EEPROM, power-cycles the board on the
 * rig's bus, and checks which code and USB ids it comes up with. What is seen on the board object
 * is compared with what the host side gets through the adapter from OpenSlot and the calls on
 * rig.Link. The order matters: the EEPROM bytes must be in place before PowerCycle, and the slot
 * is opened after it. The later tests go on to a downloaded loader and to boards set up from
 * profiles.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "images/image_catalogue.h"
#include "link/board_commands.h"
#include "link/loader_download.h"
#include "link/register_access.h"
#include "link/status_codes.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// Copies the image to offset 0, so its first byte lands where the tests below change the boot
// marker. EEPROM bytes past the image stay as they were, and the image must fit, as no size is
// checked. Callers power-cycle the board afterwards to boot from it.
void InstallFirmware(sim::TVirtualBoard& board, int number) {
  const TControllerFirmwareImage image = ControllerFirmware(number);
  std::memcpy(board.Eeprom.Bytes().data(), image.Data, static_cast<std::size_t>(image.Size));
}

TEST(BootRules, EachCatalogueFirmwareComesUpWithItsVersion) {
  struct Case {
    int number;
    std::uint32_t version;
    std::int32_t protocol;
  } const cases[] = {{1, 0x000727, 1}, {2, 0x000834, 2}, {3, 0x000836, 2}};
  for (const Case& c : cases) {
    TSimRig rig;
    sim::TVirtualBoard& board = rig.AddBareController("a");
    InstallFirmware(board, c.number);
    rig.Bus.PowerCycle("a");
    EXPECT_EQ(board.VendorId, 0x6E2D);
    EXPECT_EQ(board.ProductId, 0x1802);
    TUSBAdapter& adapter = rig.OpenSlot(0);
    ASSERT_TRUE(adapter.IsOpen());
    EXPECT_EQ(adapter.DeviceKind, kKindUsbBoard1802);
    EXPECT_EQ(adapter.FirmwareVersion, c.version);
    EXPECT_EQ(adapter.Protocol, c.protocol);
  }
}

// Only byte 0 differs from a bootable image, so the ids are still expected from the EEPROM while
// the code behind them stays unused.
TEST(BootRules, MarkerC0TakesTheIdsAndRunsNothing) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBoard("a");
  InstallFirmware(board, 2);
  board.Eeprom.Bytes()[0] = 0xC0;
  rig.Bus.PowerCycle("a");
  EXPECT_EQ(board.VendorId, 0x6E2D);
  EXPECT_EQ(board.ProductId, 0x1802);
  EXPECT_EQ(board.Code, sim::TCodeKind::None);
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());  // pipes refused with 87: the adapter stays
  std::uint8_t major, minor, build;
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kRefused);
}

// 0xC1 lies right beside the accepted 0xC0, which shows that a near miss counts as no marker too.
TEST(BootRules, NoMarkerLeavesTheControllerOnItsDefaults) {
  for (std::uint8_t marker : {std::uint8_t{0xFF}, std::uint8_t{0x00}, std::uint8_t{0xC1}}) {
    TSimRig rig;
    sim::TVirtualBoard& board = rig.AddBoard("a");
    InstallFirmware(board, 3);
    board.Eeprom.Bytes()[0] = marker;
    rig.Bus.PowerCycle("a");
    // The braces turn the byte into a number; streamed as it is, it would print as a character.
    EXPECT_EQ(board.VendorId, 0x04B4) << int{marker};
    EXPECT_EQ(board.ProductId, 0x8613);
    EXPECT_EQ(board.Code, sim::TCodeKind::None);
    EXPECT_EQ(rig.OpenSlot(0).DeviceKind, kKindBareController);
  }
}

TEST(BootRules, CodeItDoesNotKnowAnswersNothing) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBareController("a");
  InstallFirmware(board, 2);
  // XOR with a nonzero value changes the byte whatever it held. The marker at byte 0 stays valid,
  // so the outcome is Unknown and not None.
  board.Eeprom.Bytes()[100] ^= 0x5A;  // one byte of code changed
  rig.Bus.PowerCycle("a");
  EXPECT_EQ(board.Code, sim::TCodeKind::Unknown);
  rig.OpenSlot(0);
  // Starting from 1 makes the zero sum below prove that a refused read clears all three values.
  std::uint8_t major = 1, minor = 1, build = 1;
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kRefused);
  EXPECT_EQ(major + minor + build, 0);
}

TEST(BootRules, InterruptedImageNeverStartsTheCpu) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBareController("a");
  InstallFirmware(board, 1);
  const TControllerFirmwareImage image = ControllerFirmware(1);
  // The last records never arrived: the rest of the EEPROM is still erased.
  std::memset(board.Eeprom.Bytes().data() + image.Size - 500, 0xFF, 500);
  rig.Bus.PowerCycle("a");
  EXPECT_EQ(board.Code, sim::TCodeKind::None);
}

TEST(BootRules, HoldingTheCpuStopsTheFirmware) {
  TSimRig rig;
  sim::TVirtualBoard& board = rig.AddBareController("a");
  InstallFirmware(board, 3);
  rig.Bus.PowerCycle("a");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  // The hold leaves the adapter open, so the refusal below comes from the stopped firmware and not
  // from a closed board.
  HoldController(rig.Bus, adapter.Handle, 1);
  std::uint8_t major, minor, build;
  EXPECT_EQ(ReadFirmwareVersion(rig.Link, 0, major, minor, build), kRefused);
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0));
  // Letting it run again restarts the same code: the device re-enumerates.
  HoldController(rig.Bus, adapter.Handle, 0);
  EXPECT_FALSE(board.Present);
  EXPECT_EQ(board.Code, sim::TCodeKind::Firmware);
}

TEST(Loader, AnswersTheCommandSetWithTheBoardsOwnRegisterFraming) {
  struct Case {
    const char* profile;
    int framing;
  } const cases[] = {{"standard-ci", 1}, {"standard-cii", 2}};
  for (const Case& c : cases) {
    TSimRig rig;
    const sim::TBoardProfile& profile = *sim::FindProfile(c.profile);
    sim::TVirtualBoard& board = rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(board, profile);
    TUSBAdapter& adapter = rig.OpenSlot(0);
    ASSERT_EQ(DownloadLoader(rig.Link, 0, LoaderText(), LoaderLength()), 11663);
    // The loader is reached through a fresh open: the old handle is closed and the clock moved on
    // 3000 ms first.
    adapter.CloseDevice();
    rig.Clock.Sleep(3000);
    ASSERT_EQ(adapter.OpenDevice(0, 3), 0);
    EXPECT_EQ(board.Code, sim::TCodeKind::Loader);
    EXPECT_EQ(board.RegisterFraming(), c.framing) << c.profile;
    adapter.Protocol = c.framing;  // the host's choice from the start-up scan
    EXPECT_EQ(RegReadValue(rig.Link, 0, 39), profile.KindCode) << c.profile;
    EXPECT_EQ(RegWrite(rig.Link, 0, 5, 0x12345678), kOk);
    // Framing 2 carries all 32 bits; framing 1 keeps the low 16, so 0x12345678 arrives as 0x5678.
    EXPECT_EQ(board.Registers[5], c.framing == 2 ? 0x12345678u : 0x5678u) << c.profile;
    EXPECT_TRUE(EepromWriteByte(rig.Link, 0, 0x1FFF, 0x42));
    EXPECT_EQ(board.Eeprom.Bytes()[0x1FFF], 0x42);
  }
}

TEST(Profiles, BoardsBootTheirFactoryFirmware) {
  for (const sim::TBoardProfile& profile : sim::CatalogueProfiles()) {
    TSimRig rig;
    sim::TVirtualBoard& board = rig.AddBareController("a");
    sim::ApplyProfile(board, profile);
    EXPECT_EQ(board.Code, sim::TCodeKind::Firmware) << profile.Name;
    EXPECT_EQ(board.FirmwareVersion, profile.FirmwareVersion) << profile.Name;
    EXPECT_EQ(board.ProductId, 0x1802) << profile.Name;
    // ApplyProfile alone has already booted the board; the second check shows that the version
    // outlasts a power cycle.
    rig.Bus.PowerCycle("a");
    EXPECT_EQ(board.FirmwareVersion, profile.FirmwareVersion) << profile.Name;
  }
  TSimRig rig;
  // A copy, so that clearing BootImage leaves the catalogue's own profile unchanged.
  sim::TBoardProfile bare = *sim::FindProfile("standard-cii");
  bare.BootImage = false;
  sim::TVirtualBoard& board = rig.AddBoard("a");
  sim::ApplyProfile(board, bare);
  EXPECT_EQ(board.Code, sim::TCodeKind::None);
  EXPECT_EQ(board.ProductId, 0x8613);
}

}  // namespace
}  // namespace velmarin
