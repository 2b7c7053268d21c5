#include <gtest/gtest.h>

#include "board/board_registry.h"
#include "images/boot_sequence.h"
#include "steps/flash_data_update.h"
#include "support/rigs/step_rig.h"

namespace velmarin {
namespace {

using test::TStepRig;

sim::TBoardProfile WithIdent(const char* profileName, const char* ident) {
  sim::TBoardProfile profile = *sim::FindProfile(profileName);
  profile.ModuleIdent = ident;
  return profile;
}

// The two ranges are the 256-byte block and four entries of 8 bytes each, 4 * 8 = 0x20. A changed
// address outside them means the step touched data it does not own.
bool InBootArea(std::size_t address) {
  return (address >= 0x1C00 && address <= 0x1CFF) || (address >= 0x1B00 && address < 0x1B20);
}

TEST(FlashData, FirstGenerationBoardGetsNoBlock) {
  TStepRig r("standard-ci");
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"   update/create boot sequence"}));
  // The log line appears even when no block is due, so only the write count and the empty change
  // list prove that the board was left alone.
  EXPECT_EQ(r.EepromWrites(), 0u);
  EXPECT_TRUE(r.Changed().empty());
  EXPECT_FALSE(r.Host.Failed);
}

TEST(FlashData, CreatesTheBlockAndItsEntries) {
  TStepRig r("simultan-cii");  // AD5764 from the kind row is not stored: the stored text is BB7734
  // Four different values show which source byte lands where: 0x19B8 ends up at 0x1B02 and 0x19B9
  // at 0x1B0A.
  r.Board->Eeprom.Bytes()[0x19B8] = 0x11;
  r.Board->Eeprom.Bytes()[0x19B9] = 0x22;
  r.Board->Eeprom.Bytes()[0x19BC] = 0x33;
  r.Board->Eeprom.Bytes()[0x19BD] = 0x44;
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  const TBootSequenceBlock wanted = BuildBootSequence("BB7734", "2008-Q4S-1034-3-0388");
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(r.Byte(0x1C00 + i), wanted[i]) << i;
  const std::uint8_t entries[4][3] = {{1, 0, 0x11}, {1, 1, 0x22}, {1, 0x33, 0x44}, {1, 0x33, 0x44}};
  for (int e = 0; e < 4; ++e) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Byte(0x1B00 + 8 * e + i), entries[e][i]) << e << " " << i;
    EXPECT_EQ(r.Byte(0x1B00 + 8 * e + 3), 0xFF);  // only three bytes of an entry are written
  }
  for (std::size_t address : r.Changed()) EXPECT_TRUE(InBootArea(address)) << std::hex << address;
  EXPECT_EQ(r.Rig.Clock.Waits().back(), 200u);
  EXPECT_FALSE(r.Host.Failed);
}

TEST(FlashData, StandardEntriesUseTheirOwnLayout) {
  TStepRig r("standard-cii");
  r.Board->Eeprom.Bytes()[0x19BC] = 0x33;
  r.Board->Eeprom.Bytes()[0x19BD] = 0x44;
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  // Here the last two entries carry one calibration byte each, behind a 2 or a 3; the Simultan
  // board stores 0x33 and 0x44 together in both.
  EXPECT_EQ(r.Byte(0x1B10), 1);
  EXPECT_EQ(r.Byte(0x1B11), 2);
  EXPECT_EQ(r.Byte(0x1B12), 0x33);
  EXPECT_EQ(r.Byte(0x1B18), 1);
  EXPECT_EQ(r.Byte(0x1B19), 3);
  EXPECT_EQ(r.Byte(0x1B1A), 0x44);
}

TEST(FlashData, SecondRunWritesNothingUnlessSomethingChanged) {
  TStepRig r("standard-ciii");
  r.Board->Eeprom.WriteCycleNs = 2'000'000;  // one write command per byte: a fast part
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  r.Close();

  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  EXPECT_EQ(r.EepromWrites(), 0u);
  r.Close();

  // A new calibration byte: only the entry that takes it is written; entries
  // 0x1B10 and 0x1B18 belong to the run that created the block.
  r.Board->Eeprom.Bytes()[0x19B8] = 0x5A;
  r.Board->Eeprom.Bytes()[0x19BC] = 0x6B;
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  // One stale byte gets the whole entry rewritten. Two of the three writes repeat the value
  // already there, so the list of changed addresses names 0x1B02 alone.
  EXPECT_EQ(r.EepromWrites(), 3u);  // the entry's three bytes
  EXPECT_EQ(r.Changed(), (std::vector<std::size_t>{0x1B02}));
  EXPECT_EQ(r.Byte(0x1B02), 0x5A);
  r.Close();

  // A new DAC text changes block bytes only.
  const char text[] = "BB7734";
  // Seven bytes for six characters: the terminating zero is stored too.
  for (int i = 0; i < 7; ++i) r.Board->Eeprom.Bytes()[0x1800 + 359 + i] = static_cast<std::uint8_t>(text[i]);
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  const TBootSequenceBlock wanted = BuildBootSequence("BB7734", "2011-Q4C-1034-5-1187");
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(r.Byte(0x1C00 + i), wanted[i]) << i;
  for (std::size_t address : r.Changed()) EXPECT_TRUE(address >= 0x1C00 && address <= 0x1CFF) << std::hex << address;
}

TEST(FlashData, FrontendFixListOnEarlyStandardBoards) {
  struct Case {
    const char* serial;
    bool fixed;
  } const cases[] = {{"0506", false}, {"0507", true}, {"0589", true}, {"0590", false}, {"0615", true}};
  for (const Case& c : cases) {
    const std::string ident = std::string("2005-Q4C-1034-9-") + c.serial;
    TStepRig r(WithIdent("standard-fixlist-0550", ident.c_str()));
    ASSERT_TRUE(r.Open());
    UpdateFlashDataBody(r.Rig.Link, r.Host);
    if (c.fixed) {
      // The log shows the serial as a number, so "0507" appears as 507 without its leading zero.
      const std::string number = std::to_string(std::stoi(c.serial));
      EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"   Find " + number + " card data update...",
                                                        "   Set Frontend Rev. 1.4", "   update/create boot sequence"}));
      // Entry 1 holds register 0x78 with 0x200; entry 0 register 0 with 0.
      EXPECT_EQ(r.Byte(0x1000 + 167 + 1), 0x78);
      // 0x02 is the high byte of 0x200.
      EXPECT_EQ(r.Byte(0x1000 + 167 + 4), 0x02);
    } else {
      EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"   update/create boot sequence"}));
      EXPECT_TRUE(r.Changed().empty());
    }
  }
}

TEST(FlashData, SerialNumberThatIsNotANumber) {
  TStepRig r(WithIdent("standard-fixlist-0550", "2005-Q4C-1034-9-05A1"));
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  // The bad serial is reported in a message, yet the step goes on to the boot sequence; only the
  // fix list is passed over.
  EXPECT_EQ(r.Host.Messages, (std::vector<std::string>{"'05A1' is not a valid integer value"}));
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"   update/create boot sequence"}));
}

TEST(FlashData, BlockByteThatNeverVerifiesFailsTheStepInsteadOfHanging) {
  TStepRig r("standard-cii");
  // 0x1C10 is offset 16 of the block, where the worked example of the boot sequence has 0x80, the
  // last byte of group 1. The cell keeps its old content, so reading it back cannot succeed.
  r.Board->Eeprom.SetCellFault(0x1C10, sim::TVirtualEeprom::TCellFault::IgnoresWrites);
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  EXPECT_TRUE(r.Host.Failed);
  EXPECT_EQ(r.Host.Lines.back(), "   boot sequence could not be written");
  std::size_t loops = 0;
  for (const std::string& line : r.Rig.Debug.Lines()) loops += line == "In loop.." ? 1 : 0;
  // Each further try leaves one debug line, so the count shows that the retries end at 100.
  EXPECT_EQ(loops, 100u);
  EXPECT_EQ(r.Byte(0x1B00), 0xFF) << "no entry after a failed block";
}

TEST(FlashData, PreconditionsStopTheBlockSilently) {
  TStepRig r("standard-cii");
  ASSERT_TRUE(r.Open());
  r.Rig.Link.Adapter(0)->Protocol = 0;
  EXPECT_EQ(WriteBootSequence(r.Rig.Link, r.Host, 0), -1);
  // With the protocol valid again, the slot number 3 is all that can cause the next refusal.
  r.Rig.Link.Adapter(0)->Protocol = 2;
  EXPECT_EQ(WriteBootSequence(r.Rig.Link, r.Host, 3), -1);
  // Twenty bytes is the length of an ident such as 2007-Q4C-1034-0-0001. They are blanked while
  // the board is open, so the refusal depends on the call reading the EEPROM itself.
  for (int i = 0; i < 20; ++i) r.Board->Eeprom.Bytes()[0x1800 + 289 + i] = 0xFF;
  EXPECT_EQ(WriteBootSequence(r.Rig.Link, r.Host, 0), -1);
  EXPECT_EQ(r.EepromWrites(), 0u);
  EXPECT_TRUE(r.Host.Lines.empty());
}

}  // namespace
}  // namespace velmarin
