/*
 * Runs the board settings code against a simulated board and checks three things: the status
 * returned, the bytes left in EEPROM and the commands recorded on the bus. A test either calls
 * Open() on the fixture or builds a local TSimRig where it needs a fresh or erased board. A
 * profile is applied before the slot is opened, and the transcript is cleared afterwards where
 * commands are counted, so opening adds nothing to the count. Offsets in the tests are relative to
 * the settings base, 0x1800 or 0x1000 depending on the protocol.
 */
#include <gtest/gtest.h>

#include <set>

#include <functional>

#include "board/board_registry.h"
#include "board/settings_block.h"
#include "link/status_codes.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// Until Open() has run, board is null and base is 0, so At() and Entry() may be used only after
// it. Tests that build a local rig leave these members alone.
struct Settings : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;
  std::uint16_t base = 0;

  // A board laid out by a catalogue profile, opened at board index 0 without identification.
  void Open(const char* profileName) {
    // The result is dereferenced at once, so the name has to be one the catalogue holds.
    const sim::TBoardProfile& profile = *sim::FindProfile(profileName);
    board = &rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(*board, profile);
    base = sim::ProfileSettingsBase(profile);
    rig.OpenSlot(0);
    rig.Bus.Transcript().Clear();
  }
  // Gives direct access to the simulated memory, past the bus: reads and writes through it leave
  // no commands in the transcript and are not subject to the verification of the link code.
  std::uint8_t& At(std::size_t offset) { return board->Eeprom.Bytes()[base + offset]; }
  // Copies one six-byte register entry; entry 1, for instance, starts at offset 167. Byte 0 is
  // 0x00 for an entry in use and 0xFF for one that is not, byte 1 is the register number, and
  // bytes 2 to 5 hold the value, high byte first.
  std::vector<std::uint8_t> Entry(int entry) {
    const std::size_t at = base + 161 + 6 * entry;
    return {board->Eeprom.Bytes().begin() + at, board->Eeprom.Bytes().begin() + at + 6};
  }
  // Addresses whose bytes differ between two EEPROM snapshots.
  static std::vector<std::size_t> Changed(const std::array<std::uint8_t, 65536>& before,
                                          const std::array<std::uint8_t, 65536>& after) {
    // Addresses are collected in ascending order, so tests can compare the result directly with a
    // sorted list.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) changed.push_back(i);
    }
    return changed;
  }
};

TEST_F(Settings, BlockLiesWhereTheProtocolSays) {
  struct Case {
    const char* profile;
    std::uint16_t first;
  } const cases[] = {{"standard-cii", 0x18A1}, {"standard-ci", 0x10A1}};
  for (const Case& c : cases) {
    TSimRig local;
    const sim::TBoardProfile& profile = *sim::FindProfile(c.profile);
    sim::TVirtualBoard& b = local.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(b, profile);
    local.OpenSlot(0);
    local.Bus.Transcript().Clear();
    SettingsBlock image{};
    // The nonzero fill gives the check of image[160] its meaning: the bytes below 161 must be
    // cleared by the call, not just left as the caller had them.
    image.fill(0x55);
    ASSERT_EQ(ReadSettings(local.Link, 0, &image), kOk);
    const auto blocks = local.Bus.Transcript().CommandBlocks();
    // Offsets 161 to 431 make 271 bytes, and each costs two commands on the bus.
    ASSERT_EQ(blocks.size(), 2u * 271);
    // Bytes 1 and 2 of a command hold the address, high byte first: 0x18 and 0xA1 give 0x18A1,
    // which is 0x1800 + 161.
    EXPECT_EQ((blocks.front()[1] << 8) | blocks.front()[2], c.first);
    EXPECT_EQ((blocks.back()[1] << 8) | blocks.back()[2], c.first + 270);
    EXPECT_EQ(image[160], 0);  // below 161 the image is zero
    EXPECT_EQ(FieldText(&image[289], 20), profile.ModuleIdent);
  }
}

TEST_F(Settings, SettingsBaseFollowsTheCurrentProtocol) {
  Open("standard-cii");
  EXPECT_EQ(SettingsBase(rig.Link, 0), 0x1800);
  // The base is derived from the protocol stored in the adapter at the time of the call, so
  // changing that field moves it without reopening the board. Index 5, where nothing was opened,
  // gets 0x1000 as well.
  rig.Link.Adapter(0)->Protocol = 0;
  EXPECT_EQ(SettingsBase(rig.Link, 0), 0x1000);
  EXPECT_EQ(SettingsBase(rig.Link, 5), 0x1000);
}

TEST_F(Settings, ReadSettingsArguments) {
  Open("standard-cii");
  EXPECT_EQ(ReadSettings(rig.Link, 0, nullptr), kBadArgument);
  SettingsBlock image{};
  EXPECT_EQ(ReadSettings(rig.Link, 1, &image), kNotOpen);
  EXPECT_EQ(WriteSettings(rig.Link, 1, image), kNotOpen);
}

TEST_F(Settings, ModuleIdentOnErasedEepromStopsAtTheFirstDash) {
  TSimRig local;
  local.AddBoard("a");
  local.OpenSlot(0);
  local.Bus.Transcript().Clear();
  std::string text = "old";
  EXPECT_EQ(ReadModuleIdent(local.Link, 0, text), kRefused);
  // A refused read clears the caller's string, so an old ident cannot be mistaken for the board's.
  EXPECT_EQ(text, "");
  // The first dash belongs at position 4. An erased board has 0xFF there, so reading ends after
  // five bytes of two commands each, and the other fifteen are never requested.
  EXPECT_EQ(local.Bus.Transcript().CommandBlocks().size(), 2u * 5);
}

TEST_F(Settings, ModuleIdentChecksOnlyThreeDashes) {
  Open("standard-cii");
  // The dashes checked are at positions 4, 8 and 13. Position 15, where other idents have a fourth
  // dash, holds an x here and the text is still accepted.
  const char odd[] = "2005-Q4C-1034-9x0493";
  for (int i = 0; i < 20; ++i) At(289 + i) = static_cast<std::uint8_t>(odd[i]);
  std::string text;
  EXPECT_EQ(ReadModuleIdent(rig.Link, 0, text), kOk);
  EXPECT_EQ(text, "2005-Q4C-1034-9x0493");
  At(289 + 8) = '_';
  EXPECT_EQ(ReadModuleIdent(rig.Link, 0, text), kRefused);
  EXPECT_EQ(ReadModuleIdent(rig.Link, 3, text), kNotOpen);
}

TEST_F(Settings, ModuleIdentWithAnUnreadableByteIsNotTaken) {
  Open("standard-cii");
  // Position 18 comes after the last dash checked, so the format alone would pass. The read
  // failure must still reject the whole text instead of returning part of it.
  board->Eeprom.SetCellFault(static_cast<std::uint16_t>(base + 289 + 18), sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
  std::string text = "x";
  EXPECT_EQ(ReadModuleIdent(rig.Link, 0, text), kRefused);
  EXPECT_EQ(text, "");
}

// The flags are bits 3 and 4 of the option byte moved down to bits 0 and 1: 0x18 gives 3, 0x10
// gives 2, and 0xE7, with just those two bits clear, gives 0. For a device text other than 3C5E144
// the result is 0 whatever the byte holds.
TEST_F(Settings, DeviceFlagsFromFpgaDeviceAndOptionBits) {
  struct Case {
    const char* device;
    std::uint8_t flagByte;
    std::uint32_t flags;
  } const cases[] = {
      {"3C5E144", 0x18, 3}, {"3C5E144", 0x10, 2}, {"3C5E144", 0x08, 1}, {"3C5E144", 0xE7, 0},
      {"3C16", 0x18, 0},    {"", 0x18, 0},
  };
  for (const Case& c : cases) {
    TSimRig local;
    sim::TBoardProfile profile = *sim::FindProfile("standard-cii");
    profile.FpgaDevice = c.device;
    profile.DeviceFlagByte = c.flagByte;
    sim::TVirtualBoard& b = local.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(b, profile);
    local.OpenSlot(0);
    // Two bits cannot make 99, so a call that returned kOk without setting the result would show
    // up.
    std::uint32_t flags = 99;
    EXPECT_EQ(ReadDeviceFlags(local.Link, 0, flags), kOk);
    EXPECT_EQ(flags, c.flags) << c.device << " " << int{c.flagByte};
    EXPECT_EQ(local.Link.Adapter(0)->DeviceFlags, c.flags);
  }
}

TEST_F(Settings, DeviceTextWithNulBytesBetweenItsCharacters) {
  Open("standard-cii");
  // NUL bytes are skipped, not taken as the end of the text: the characters left over still spell
  // 3C5E144, and option byte 0x10 then gives 2.
  const char spread[16] = {'3', 0, 'C', '5', 'E', 0, 0, '1', '4', '4', 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) At(376 + i) = static_cast<std::uint8_t>(spread[i]);
  At(392) = 0x10;
  std::uint32_t flags = 0;
  EXPECT_EQ(ReadDeviceFlags(rig.Link, 0, flags), kOk);
  EXPECT_EQ(flags, 2u);
}

TEST_F(Settings, FrontendRevisionOnFirstProtocolBoard) {
  Open("standard-ci");
  // Entry 5 becomes a second entry in use for register 0x78, which the call must retire because it
  // puts that register in entry 1. Entry 7 holds register 0x33, which the call has no business
  // with.
  At(161 + 6 * 5) = 0x00;
  At(161 + 6 * 5 + 1) = 0x78;
  At(161 + 6 * 7) = 0x00;
  At(161 + 6 * 7 + 1) = 0x33;
  const auto before = board->Eeprom.Bytes();
  EXPECT_EQ(SetFrontendRevision(rig.Link, 0, 0x10002), kOk);
  EXPECT_EQ(Entry(0), (std::vector<std::uint8_t>{0, 0x00, 0, 0, 0, 0}));
  // On this protocol entry 15 is rewritten with the same register 0 value as entry 0.
  EXPECT_EQ(Entry(15), (std::vector<std::uint8_t>{0, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(Entry(1), (std::vector<std::uint8_t>{0, 0x78, 0, 0, 0, 0}));
  EXPECT_EQ(Entry(5)[0], 0xFF);
  EXPECT_EQ(Entry(7)[0], 0x00);  // another register stays in use
  for (std::size_t address : Changed(before, board->Eeprom.Bytes())) {
    const std::size_t offset = address - base;
    const bool inEntries = offset < 161 + 6 * 2 || (offset >= 161 + 6 * 5 && offset < 161 + 6 * 6) ||
                           (offset >= 161 + 6 * 15 && offset < 161 + 6 * 16);
    EXPECT_TRUE(inEntries) << "byte at offset " << offset << " changed";
  }
}

TEST_F(Settings, FrontendRevisionValuesAndSecondProtocolKeepsEntryFifteen) {
  Open("pcm-cii");
  // Kept for comparison: on this board entry 15 must survive each revision change, unlike on the
  // first protocol.
  const std::vector<std::uint8_t> entry15 = Entry(15);
  struct Case {
    std::uint32_t code;
    std::uint32_t register0;
    std::uint32_t register78;
  } const cases[] = {{0x10003, 0x8000, 0x100}, {0x10004, 0, 0x200}, {0x10005, 0x8000, 0}, {0x10002, 0, 0}, {7, 0, 0}};
  // The codes run one after another on the same board, so each has to overwrite what the last one
  // left: 0x10002 must clear the 0x8000 set by 0x10005. Code 7 is accepted and gives zeros in both
  // registers.
  for (const Case& c : cases) {
    EXPECT_EQ(SetFrontendRevision(rig.Link, 0, c.code), kOk);
    EXPECT_EQ(Entry(0), (std::vector<std::uint8_t>{0, 0, 0, 0, static_cast<std::uint8_t>(c.register0 >> 8),
                                                   static_cast<std::uint8_t>(c.register0)}));
    EXPECT_EQ(Entry(1), (std::vector<std::uint8_t>{0, 0x78, 0, 0, static_cast<std::uint8_t>(c.register78 >> 8), 0}));
    EXPECT_EQ(Entry(15), entry15);
  }
}

TEST_F(Settings, AChangeWritesOnlyTheBytesItChanges) {
  Open("count8-cii");
  const auto before = board->Eeprom.Bytes();
  ASSERT_EQ(SetSclkCode(rig.Link, 0, 7), kOk);
  // Every byte written is exposed to a power cut in its write cycle: only the
  // sclk byte that changes may be.
  std::set<std::size_t> written;
  for (const auto& block : rig.Bus.Transcript().CommandBlocks()) {
    // 0x55 in byte 0 marks a write command. Looking at the writes as well as the changed bytes
    // also catches a byte rewritten with the value it already had.
    if (block[0] == 0x55) written.insert(static_cast<std::size_t>((block[1] << 8) | block[2]));
  }
  EXPECT_EQ(written, (std::set<std::size_t>{base + 397u}));
  EXPECT_EQ(Changed(before, board->Eeprom.Bytes()), (std::vector<std::size_t>{base + 397u}));
  EXPECT_EQ(At(397), 7);
}

TEST_F(Settings, PcmSettingsBytes) {
  Open("pcm-ciii");
  const auto before = board->Eeprom.Bytes();
  EXPECT_EQ(SetPcmAdcSetting(rig.Link, 0, 802), kOk);
  // 802 is 0x0322, so the value ends in 0x03, 0x22. One ADC setting goes into two entries, for
  // registers 0x3B and 0x3D; the DAC setting takes entry 13 alone.
  EXPECT_EQ(Entry(14), (std::vector<std::uint8_t>{0x00, 0x3B, 0x00, 0x00, 0x03, 0x22}));
  EXPECT_EQ(Entry(15), (std::vector<std::uint8_t>{0x00, 0x3D, 0x00, 0x00, 0x03, 0x22}));
  EXPECT_EQ(SetPcmDacSetting(rig.Link, 0, 1), kOk);
  EXPECT_EQ(Entry(13), (std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0x00, 0x00, 0x01}));
  for (std::size_t address : Changed(before, board->Eeprom.Bytes())) {
    EXPECT_GE(address, base + 161 + 6 * 13u);
    EXPECT_LT(address, base + 161 + 6 * 16u);
  }
}

TEST_F(Settings, SettersChangeOnlyTheirOwnBytes) {
  struct Case {
    const char* what;
    std::function<std::int32_t(TBoardLink&)> set;
    std::vector<std::size_t> offsets;
  } const cases[] = {
      {"clock", [](TBoardLink& l) { return SetClockCode(l, 0, 80000); }, {372, 373, 374}},
      {"sclk", [](TBoardLink& l) { return SetSclkCode(l, 0, 0x105); }, {397}},
      {"dac", [](TBoardLink& l) { return SetDacTypeText(l, 0, "PCM1798"); }, {359, 360, 361, 362, 363, 364, 365}},
  };
  for (const Case& c : cases) {
    TSimRig local;
    const sim::TBoardProfile& profile = *sim::FindProfile("standard-cii");
    sim::TVirtualBoard& b = local.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(b, profile);
    b.Eeprom.Bytes()[0x1800 + 396] = 0x33;  // the byte before the sclk code is written 0
    local.OpenSlot(0);
    const auto before = b.Eeprom.Bytes();
    EXPECT_EQ(c.set(local.Link), kOk) << c.what;
    std::vector<std::size_t> offsets;
    for (std::size_t address : Changed(before, b.Eeprom.Bytes())) offsets.push_back(address - 0x1800);
    std::vector<std::size_t> expected = c.offsets;
    // Just the low byte of the code is stored: 0x105 ends up as 0x05 at 397, while 396 goes from
    // the planted 0x33 to 0.
    if (std::string(c.what) == "sclk") expected.insert(expected.begin(), 396);
    EXPECT_EQ(offsets, expected) << c.what;
  }
}

TEST_F(Settings, Getters) {
  Open("standard-cii");
  std::uint32_t code = 0;
  EXPECT_EQ(GetSclkCode(rig.Link, 0, code), kOk);
  EXPECT_EQ(code, 4u);
  std::string text;
  EXPECT_EQ(GetDacTypeText(rig.Link, 0, text), kOk);
  EXPECT_EQ(text, "BB7734");
  EXPECT_EQ(GetBoardClock(rig.Link, 0), 10000000u);
  EXPECT_EQ(SetClockCode(rig.Link, 0, 80000), kOk);
  // The stored code is multiplied by 1000, so 80000 reads back as 80000000. An index without an
  // open board yields 10000000 instead of an error.
  EXPECT_EQ(GetBoardClock(rig.Link, 0), 80000000u);
  EXPECT_EQ(GetBoardClock(rig.Link, 2), 10000000u);
  EXPECT_EQ(ReadDateCode(rig.Link, 0, text), kOk);
  EXPECT_EQ(text, "15032011");
  EXPECT_EQ(SetDacTypeText(rig.Link, 0, "AD5764"), kOk);
  EXPECT_EQ(GetDacTypeText(rig.Link, 0, text), kOk);
  EXPECT_EQ(text, "AD5764");
  EXPECT_EQ(GetSclkCode(rig.Link, 1, code), kNotOpen);
}

TEST_F(Settings, ErasedBoardGetters) {
  TSimRig local;
  local.AddBoard("a");
  local.OpenSlot(0);
  std::uint32_t code = 0;
  EXPECT_EQ(GetSclkCode(local.Link, 0, code), kOk);
  // Erased cells read 0xFF, and the getter returns the low byte alone, so the result is 255 and
  // still counts as a success.
  EXPECT_EQ(code, 255u);
  EXPECT_EQ(LoadCalibrationTable(local.Link, 0), kOk);
  for (std::uint32_t value : local.Link.Boards[0].CalibrationTable) EXPECT_EQ(value, 0u);
}

TEST_F(Settings, CalibrationTableKeepsValuesWhoseOuterBytesAreSet) {
  Open("simultan-cii");
  // Values are stored low byte first, starting at offset 6. One whose first or last byte is 0xFF
  // loads as 0, while 0xFF in the middle bytes is kept: 01 FF FF 02 becomes 0x02FFFF01.
  const std::uint8_t values[][4] = {{0x01, 0xFF, 0xFF, 0x02}, {0xFF, 0, 0, 1}, {1, 0, 0, 0xFF}};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 4; ++i) At(6 + 4 * k + i) = values[k][i];
  }
  EXPECT_EQ(LoadCalibrationTable(rig.Link, 0), kOk);
  const auto& table = rig.Link.Boards[0].CalibrationTable;
  EXPECT_EQ(table[0], 0x02FFFF01u);
  EXPECT_EQ(table[1], 0u);
  EXPECT_EQ(table[2], 0u);
  EXPECT_EQ(table[3], 0x00010000u + 3 * 37);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks().size(), 2u * 70);
  EXPECT_EQ(LoadCalibrationTable(rig.Link, 4), kNotOpen);
}

TEST_F(Settings, DateCodeOfEightCharacters) {
  Open("standard-ci");
  std::string text;
  EXPECT_EQ(ReadDateCode(rig.Link, 0, text), kOk);
  EXPECT_EQ(text, "240305");  // a six-digit code ends at its NUL
  const char full[] = "01022019";
  for (int i = 0; i < 8; ++i) At(351 + i) = static_cast<std::uint8_t>(full[i]);
  // Offset 359 comes right after the eight date characters and starts the DAC text, so an X there
  // would appear in the result if reading ran on.
  At(359) = 'X';
  EXPECT_EQ(ReadDateCode(rig.Link, 0, text), kOk);
  EXPECT_EQ(text, "01022019");
  EXPECT_EQ(ReadDateCode(rig.Link, 1, text), kNotOpen);
}

TEST_F(Settings, UnreadableByteStopsEverySetterFromWriting) {
  Open("standard-cii");
  // Offset 300 lies inside the module ident, away from the bytes the setters below change. They
  // are refused all the same, because a setter reads the block before it writes anything.
  board->Eeprom.SetCellFault(static_cast<std::uint16_t>(base + 300), sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
  const auto before = board->Eeprom.Bytes();
  SettingsBlock image{};
  EXPECT_EQ(ReadSettings(rig.Link, 0, &image), kRefused);
  EXPECT_EQ(SetSclkCode(rig.Link, 0, 4), kRefused);
  EXPECT_EQ(SetFrontendRevision(rig.Link, 0, 0x10003), kRefused);
  EXPECT_EQ(SetPcmAdcSetting(rig.Link, 0, 802), kRefused);
  std::uint32_t flags = 0;
  rig.Link.Adapter(0)->DeviceFlags = 2;
  EXPECT_EQ(ReadDeviceFlags(rig.Link, 0, flags), kRefused);
  // A failed read leaves the flags stored earlier in the adapter as they were.
  EXPECT_EQ(rig.Link.Adapter(0)->DeviceFlags, 2u);
  for (const auto& block : rig.Bus.Transcript().CommandBlocks()) EXPECT_NE(block[0], 0x55);
  EXPECT_EQ(board->Eeprom.Bytes(), before);
}

TEST_F(Settings, ByteThatNeverVerifiesFailsTheWriteAfterTryingEveryByte) {
  Open("standard-cii");
  board->Eeprom.SetCellFault(static_cast<std::uint16_t>(base + 200), sim::TVirtualEeprom::TCellFault::IgnoresWrites);
  SettingsBlock image{};
  ASSERT_EQ(ReadSettings(rig.Link, 0, &image), kOk);
  // Inverting the byte guarantees a difference, so the write to the stuck cell is really
  // attempted. Offset 431 comes later in the block and shows that writing goes on after the
  // failure.
  image[200] ^= 0xFF;
  image[431] = 0x42;
  rig.Bus.Transcript().Clear();
  EXPECT_EQ(WriteSettings(rig.Link, 0, image), kRefused);
  EXPECT_EQ(At(431), 0x42);
  // The stuck cell still holds what the board had, so a setter that keeps it verifies.
  EXPECT_EQ(SetSclkCode(rig.Link, 0, 5), kOk);
  EXPECT_EQ(At(397), 5);
}

}  // namespace
}  // namespace velmarin
