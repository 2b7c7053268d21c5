#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "board/board_registry.h"
#include "steps/firmware_update.h"
#include "images/image_catalogue.h"
#include "support/rigs/step_rig.h"

namespace velmarin {
namespace {

using test::TStepRig;

sim::TBoardProfile Profile(const char* name) { return *sim::FindProfile(name); }

::testing::AssertionResult HoldsFirmware(const TStepRig& r, int number) {
  const TControllerFirmwareImage image = ControllerFirmware(number);
  for (std::int32_t i = 0; i < image.Size; ++i) {
    if (r.Byte(static_cast<std::size_t>(i)) != image.Data[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " differs from V" << number;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(FirmwareUpdate, ImageChoice) {
  struct Case {
    const char* profile;
    const char* fpgaDevice;  // nullptr: as the profile has it
    std::uint8_t flagByte;
    std::uint8_t firmwareMinor;  // decides the protocol the board runs with
    int number;
  } const cases[] = {
      {"standard-ci", "", 0, 7, 1},            // flags 0, protocol 1
      {"standard-cii", "", 0, 8, 2},           // flags 0, protocol 2
      {"standard-cii", "3C5E144", 0x08, 8, 1},  // flags 1
      {"standard-cii", "3C5E144", 0x10, 8, 2},  // flags 2
      {"standard-cii", "3C5E144", 0x18, 8, 3},  // flags 3
      {"standard-ci", "3C5E144", 0x18, 7, 3},
      {"pcm-cii", "", 0, 8, 3},                 // Q4V-1034: V3 whatever flags and protocol
      {"pcm-cii", "3C5E144", 0x08, 7, 3},
  };
  for (const Case& c : cases) {
    sim::TBoardProfile profile = Profile(c.profile);
    if (c.fpgaDevice != nullptr) profile.FpgaDevice = c.fpgaDevice;
    profile.DeviceFlagByte = c.flagByte;
    profile.FirmwareVersion = {0, c.firmwareMinor, c.firmwareMinor == 7 ? std::uint8_t{39} : std::uint8_t{52}};
    TStepRig r(profile);
    ASSERT_TRUE(r.Open());
    UpdateFirmwareBody(r.Rig.Link, r.Host);
    EXPECT_FALSE(r.Host.Failed) << c.profile;
    ASSERT_GE(r.Host.Lines.size(), 2u);
    EXPECT_EQ(r.Host.Lines[0], "Write V" + std::to_string(c.number) + " Firmware ...") << c.profile;
    EXPECT_EQ(r.Host.Lines[1], "try with delay (0) ...");
    EXPECT_TRUE(HoldsFirmware(r, c.number)) << c.profile;
  }
}

TEST(FirmwareUpdate, WrittenBoardComesUpWithTheNewFirmware) {
  sim::TBoardProfile profile = Profile("standard-cii");  // factory firmware V2
  profile.DeviceFlagByte = 0x18;                         // revision 1.6: V3
  TStepRig r(profile);
  ASSERT_TRUE(r.Open());
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  r.Close();
  r.Rig.Bus.PowerCycle("a");
  EXPECT_EQ(r.Board->Code, sim::TCodeKind::Firmware);
  EXPECT_EQ(r.Board->FirmwareVersion, (std::array<std::uint8_t, 3>{0, 8, 54}));
  // Only the boot image changed.
  for (std::size_t address : r.Changed()) EXPECT_LT(address, static_cast<std::size_t>(ControllerFirmware(3).Size));
}

TEST(FirmwareUpdate, ProgressRunsFromZeroTo100) {
  TStepRig r("standard-ci");
  ASSERT_TRUE(r.Open());
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  EXPECT_EQ(r.Host.Progress.front(), 0);
  EXPECT_EQ(r.Host.Progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(r.Host.Progress.begin(), r.Host.Progress.end()));
  // One report before the marker, one per byte attempt, byte 0, and the end.
  EXPECT_EQ(r.Host.Progress.size(), 2u + static_cast<std::size_t>(ControllerFirmware(1).Size) + 1u);
}

TEST(FirmwareUpdate, BootMarkerOrderOnTheWire) {
  TStepRig r("standard-ci");
  ASSERT_TRUE(r.Open());
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  std::vector<unsigned> addresses;
  for (const auto& block : r.Rig.Bus.Transcript().CommandBlocks()) {
    if (block[0] == 0x55) addresses.push_back(static_cast<unsigned>((block[1] << 8) | block[2]));
  }
  // A write repeated while the part is still in its write cycle is one write.
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  ASSERT_GT(addresses.size(), 3u);
  EXPECT_EQ(addresses.front(), 0u);
  EXPECT_EQ(addresses[1], 1u);
  EXPECT_EQ(addresses.back(), 0u);
  std::vector<std::uint8_t> markers;
  for (const auto& block : r.Rig.Bus.Transcript().CommandBlocks()) {
    if (block[0] == 0x55 && block[1] == 0 && block[2] == 0) markers.push_back(block[3]);
  }
  markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
  EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xC0, 0xC2}));
}

TEST(FirmwareUpdate, UnpluggedMidwayLeavesTheIdMarker) {
  TStepRig r("standard-cii");
  ASSERT_TRUE(r.Open());
  r.Board->Faults.UnplugAtRequest = r.Board->RequestsReceived + 5000;
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  EXPECT_EQ(r.Byte(0), 0xC0);
  EXPECT_TRUE(r.Host.Failed);
  EXPECT_TRUE(r.Host.NoFirmwareStarts) << "the record must not name the old firmware";
  r.Rig.Bus.Plug("a");
  // Byte 0 says ids only: the board comes up with the ids of the image, no code.
  EXPECT_EQ(r.Board->Code, sim::TCodeKind::None);
  EXPECT_EQ(r.Board->ProductId, 0x1802);
}

TEST(FirmwareUpdate, AMarkerThatDoesNotTakeChangesNoByteOfTheImage) {
  TStepRig r("standard-cii");
  ASSERT_TRUE(r.Open());
  r.Board->Eeprom.SetCellFault(0, sim::TVirtualEeprom::TCellFault::IgnoresWrites);
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  EXPECT_TRUE(r.Host.Failed);
  EXPECT_EQ(r.Host.Lines.back(), "   boot marker could not be written, firmware left as it was");
  EXPECT_TRUE(r.Changed().empty());
  EXPECT_FALSE(r.Host.NoFirmwareStarts);
  for (const auto& block : r.Rig.Bus.Transcript().CommandBlocks()) {
    if (block[0] == 0x55) {
      EXPECT_EQ((block[1] << 8) | block[2], 0) << "only the marker was tried";
    }
  }
  // The board still boots its old firmware.
  r.Close();
  r.Rig.Bus.PowerCycle("a");
  EXPECT_EQ(r.Board->Code, sim::TCodeKind::Firmware);
}

TEST(FirmwareUpdate, ByteThatNeverVerifiesEndsWithNoMarker) {
  TStepRig r("standard-ci");
  ASSERT_TRUE(r.Open());
  r.Board->Eeprom.SetCellFault(100, sim::TVirtualEeprom::TCellFault::IgnoresWrites);
  r.Board->Eeprom.Bytes()[100] = static_cast<std::uint8_t>(~ControllerFirmware(1).Data[100]);
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  EXPECT_TRUE(r.Host.Failed);
  EXPECT_EQ(r.Byte(0), 0xFF);
  EXPECT_TRUE(r.Host.NoFirmwareStarts);
  EXPECT_EQ(r.Host.Lines.back(), "try with delay (100) ...");
  EXPECT_EQ(r.Host.Lines.size(), 2u + 100u);
  EXPECT_EQ(r.Host.Progress.back(), 0);
  // Nothing after the failed byte was written.
  for (const auto& block : r.Rig.Bus.Transcript().CommandBlocks()) {
    if (block[0] == 0x55) {
      EXPECT_LE((block[1] << 8) | block[2], 100);
    }
  }
  r.Close();
  r.Rig.Bus.PowerCycle("a");
  EXPECT_EQ(r.Board->ProductId, 0x8613);
}

TEST(FirmwareUpdate, RetryWaitsAndLines) {
  TStepRig r("standard-ci");
  ASSERT_TRUE(r.Open());
  // The byte at 7 takes only its 102nd write: the first attempt's own 101
  // writes fail, the retry's first write takes. A part faster than its
  // datasheet's bound keeps the count of waits plain.
  r.Board->Eeprom.WriteCycleNs = 2'000'000;
  r.Board->Eeprom.SetCellFault(7, sim::TVirtualEeprom::TCellFault::FailsFirstWrites, 101);
  r.Board->Eeprom.Bytes()[7] = static_cast<std::uint8_t>(~ControllerFirmware(1).Data[7]);
  UpdateFirmwareBody(r.Rig.Link, r.Host);
  EXPECT_FALSE(r.Host.Failed);
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"Write V1 Firmware ...", "try with delay (0) ...",
                                                    "try with delay (1) ..."}));
  // Every byte write waits twice per attempt: size + 2 writes (both markers and
  // the retry's write), 100 more attempts inside the first write of byte 7.
  // The retry itself waits 2 and 1 more before its read-back.
  const auto& waits = r.Rig.Clock.Waits();
  const std::size_t size = static_cast<std::size_t>(ControllerFirmware(1).Size);
  EXPECT_EQ(waits.size(), 2 * (size + 2 + 100) + 2);
  const std::vector<std::uint32_t> retry = {2, 101, 2, 1, 2, 1};
  EXPECT_NE(std::search(waits.begin(), waits.end(), retry.begin(), retry.end()), waits.end());
}

TEST(FirmwareUpdate, ControllerWithoutFirmwareAsksForTheType) {
  struct Case {
    int answer;
    int number;  // 0: fails, nothing written
  } const cases[] = {{10, 1}, {18, 1}, {20, 2}, {28, 2}, {30, 2}, {38, 2}, {39, 0}, {0, 0}, {19, 0}, {29, 0}, {-1, 0}};
  for (const Case& c : cases) {
    sim::TBoardProfile profile = Profile("standard-cii");
    profile.BootImage = false;
    profile.FpgaDevice = "";
    TStepRig r(profile);
    ASSERT_TRUE(r.OpenWithLoader());
    r.Rig.Link.Adapter(0)->Protocol = 0;  // as the start-up scan leaves it
    r.Host.DeviceTypeAnswers = {c.answer};
    UpdateFirmwareBody(r.Rig.Link, r.Host);
    EXPECT_EQ(r.Host.DeviceTypeQuestions, 1);
    if (c.number == 0) {
      EXPECT_TRUE(r.Host.Failed) << c.answer;
      EXPECT_EQ(r.EepromWrites(), 0u) << c.answer;
      ASSERT_FALSE(r.Host.Lines.empty());
      EXPECT_EQ(r.Host.Lines.back(), "   no board type was chosen, nothing written") << c.answer;
    } else {
      EXPECT_FALSE(r.Host.Failed) << c.answer;
      EXPECT_TRUE(HoldsFirmware(r, c.number)) << c.answer;
    }
  }
}

}  // namespace
}  // namespace velmarin
