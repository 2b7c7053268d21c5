/*
 * Runs the update steps and service commands that change board settings, and checks the lines
 * shown to the host, its failure flag and the resulting EEPROM bytes. The step tests open the
 * board through TStepRig before calling a step body; the service commands open and close it
 * themselves. Cases are mostly made by altering one field of a catalogue profile, and Changed()
 * compares the memory with the snapshot in Before. Cell faults are planted in the simulated EEPROM
 * to show how read and write errors reach the host.
 */
#include <gtest/gtest.h>

#include "board/board_registry.h"
#include "board/settings_block.h"
#include "steps/settings_procedures.h"
#include "support/rigs/step_rig.h"

namespace velmarin {
namespace {

using test::TStepRig;

// Works on a copy of the catalogue profile, so an ident set for one case does not carry over into
// the next.
sim::TBoardProfile WithIdent(const char* profileName, const std::string& ident) {
  sim::TBoardProfile profile = *sim::FindProfile(profileName);
  profile.ModuleIdent = ident;
  return profile;
}

// Takes an absolute base, 0x1000 or 0x1800, because the caller knows which protocol its profile
// uses. Entries are six bytes each and start at offset 161.
std::vector<std::uint8_t> Entry(const TStepRig& r, std::size_t base, int entry) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 6; ++i) bytes.push_back(r.Byte(base + 161 + 6 * entry + i));
  return bytes;
}

TEST(CalibrationValues, BytesByModelKey) {
  // Both the model letters and the digit after the third dash select the values: for Q4C, digits 0
  // and 3 give DC 14, digits 4 and 9 give D9 15, and digit 7 changes nothing. For Q4S, digit 9
  // differs from 6 only in the byte at +445.
  struct Case {
    const char* ident;
    int bytes[6];  // at +440, +441, +456, +457, +444, +445; -1 untouched
  } const cases[] = {
      {"2011-Q4C-1034-0-0001", {0xDC, 0x14, 0x00, 0x00, -1, -1}},
      {"2011-Q4C-1034-3-0001", {0xDC, 0x14, 0x00, 0x00, -1, -1}},
      {"2011-Q4C-1034-4-0001", {0xD9, 0x15, 0x00, 0x00, -1, -1}},
      {"2011-Q4C-1034-9-0001", {0xD9, 0x15, 0x00, 0x00, -1, -1}},
      {"2011-Q4C-1034-7-0001", {-1, -1, -1, -1, -1, -1}},
      {"2011-Q4S-1034-6-0001", {0xBA, 0xBA, 0x00, 0x00, 0x91, 0x91}},
      {"2011-Q4S-1034-9-0001", {0xBA, 0xBA, 0x00, 0x00, 0x91, 0x00}},
      {"2011-Q4V-1034-1-0001", {0xB7, 0x3D, 0x00, 0x00, 0x35, 0x2E}},
      {"2011-Q4D-1034-1-0001", {-1, -1, -1, -1, -1, -1}},
  };
  // Same order as the bytes column of the table. It is not ascending, which is why the expected
  // addresses are sorted before they are compared with Changed().
  const std::size_t offsets[6] = {440, 441, 456, 457, 444, 445};
  for (const Case& c : cases) {
    TStepRig r(WithIdent("standard-cii", c.ident));
    ASSERT_TRUE(r.Open());
    UpdateCalibrationValuesBody(r.Rig.Link, r.Host);
    std::vector<std::size_t> expected;
    for (int i = 0; i < 6; ++i) {
      if (c.bytes[i] < 0) continue;
      EXPECT_EQ(r.Byte(0x1800 + offsets[i]), c.bytes[i]) << c.ident << " +" << offsets[i];
      // A byte that already held the wanted value does not count as changed, so it must not be
      // expected either. Offsets marked -1 are skipped above, and a change there makes the
      // comparison fail.
      if (r.Before[0x1800 + offsets[i]] != c.bytes[i]) expected.push_back(0x1800 + offsets[i]);
    }
    std::sort(expected.begin(), expected.end());
    // Q4V boards are left out of the comparison of the whole memory, so for them just the listed
    // offsets are pinned.
    if (std::string(c.ident).find("Q4V") == std::string::npos) {
      EXPECT_EQ(r.Changed(), expected) << c.ident;
    }
    EXPECT_TRUE(r.Host.Lines.empty());
  }
}

TEST(CalibrationValues, PcmBoardsGetTheirConverterEntries) {
  TStepRig r("pcm-ciii");
  ASSERT_TRUE(r.Open());
  UpdateCalibrationValuesBody(r.Rig.Link, r.Host);
  // 802 is 0x0322, stored in registers 59 and 61, while register 60 gets 1.
  EXPECT_EQ(Entry(r, 0x1800, 14), (std::vector<std::uint8_t>{0, 59, 0, 0, 0x03, 0x22}));
  EXPECT_EQ(Entry(r, 0x1800, 15), (std::vector<std::uint8_t>{0, 61, 0, 0, 0x03, 0x22}));
  EXPECT_EQ(Entry(r, 0x1800, 13), (std::vector<std::uint8_t>{0, 60, 0, 0, 0, 1}));
}

TEST(DacData, WritesNothing) {
  TStepRig r("pcm-ciii");
  ASSERT_TRUE(r.Open());
  UpdateDACDataBody(r.Rig.Link, r.Host);
  // Counts writes, not differences, so rewriting a byte with its old value would fail too.
  EXPECT_EQ(r.EepromWrites(), 0u);
  EXPECT_TRUE(r.Host.Lines.empty());
}

TEST(AlteraData, PcmDacByDate) {
  // Dates are day, month and year in eight digits. January 2012 is too early and February 2012
  // qualifies; December 2019 still does, December 2020 no longer. December 2007 shows that a late
  // month does not make up for an early year. A text with a letter in it or too few digits sets
  // nothing.
  struct Case {
    const char* date;
    bool set;
  } const cases[] = {{"15012012", false}, {"15022012", true}, {"01122019", true}, {"01122020", false},
                     {"01122007", false}, {"15X22012", false}, {"1502", false}};
  for (const Case& c : cases) {
    sim::TBoardProfile profile = *sim::FindProfile("pcm-jan-2012");
    profile.DateCode = c.date;
    TStepRig r(profile);
    ASSERT_TRUE(r.Open());
    UpdateAlteraDataBody(r.Rig.Link, r.Host);
    std::string dac;
    for (int i = 0; i < 7; ++i) dac.push_back(static_cast<char>(r.Byte(0x1800 + 359 + i)));
    if (c.set) {
      EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"   Set DAC PCM1798"})) << c.date;
      EXPECT_EQ(dac, "PCM1798") << c.date;
    } else {
      EXPECT_TRUE(r.Host.Lines.empty()) << c.date;
      // Compares six characters, the length of the old text; the seventh byte was read for PCM1798
      // and is not checked here.
      EXPECT_EQ(dac.substr(0, 6), "BB8734") << c.date;
    }
  }
}

TEST(AlteraData, EarlyVariantNineBoardsGetRevision12) {
  struct Case {
    // The last case is a date in March 2006 written with six digits. It is not recognised, so the
    // board stays unchanged although the same month in eight digits qualifies.
    const char* date;
    bool set;
  } const cases[] = {{"03032006", true}, {"03032005", true}, {"03032008", false}, {"030306", false}};
  for (const Case& c : cases) {
    sim::TBoardProfile profile = *sim::FindProfile("standard-2006-variant9");
    profile.DateCode = c.date;
    TStepRig r(profile);
    ASSERT_TRUE(r.Open());
    UpdateAlteraDataBody(r.Rig.Link, r.Host);
    if (c.set) {
      EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"   Set Frontend Rev. 1.2"})) << c.date;
      // Revision 1.2 puts zero in register 0x78, which is entry 1.
      EXPECT_EQ(Entry(r, 0x1000, 1), (std::vector<std::uint8_t>{0, 0x78, 0, 0, 0, 0}));
    } else {
      EXPECT_TRUE(r.Host.Lines.empty()) << c.date;
      EXPECT_TRUE(r.Changed().empty()) << c.date;
    }
  }
}

TEST(AlteraData, SingleBoardLists) {
  // The rule by date runs before the list of single boards, so the list has the last word: the
  // first board gets 1.2 and then 1.3, leaving 0x01 in the high byte. A board that gets no
  // revision keeps 0xFF there.
  struct Case {
    const char* profile;
    std::vector<std::string> lines;
    std::uint8_t register78High;  // entry 1, value byte 4
  } const cases[] = {
      // Variant 8 and 9 boards of 2005 get revision 1.2 by their date first.
      {"standard-rev13-0349", {"   Set Frontend Rev. 1.2", "   Set Frontend Rev. 1.3"}, 0x01},
      {"standard-rev12-0315", {"   Set Frontend Rev. 1.2", "   Set Frontend Rev. 1.2"}, 0x00},
      {"standard-dac-0237", {"   Set DAC BB7734"}, 0xFF},
      {"standard-rev15-0518", {"   Set Frontend Rev. 1.2"}, 0x00},  // then 1.5 and sclk 4 without a line
  };
  for (const Case& c : cases) {
    TStepRig r(c.profile);
    ASSERT_TRUE(r.Open());
    UpdateAlteraDataBody(r.Rig.Link, r.Host);
    EXPECT_EQ(r.Host.Lines, c.lines) << c.profile;
    EXPECT_EQ(r.Byte(0x1000 + 167 + 4), c.register78High) << c.profile;
    EXPECT_FALSE(r.Host.Failed);
  }
  TStepRig r("standard-rev15-0518");
  ASSERT_TRUE(r.Open());
  UpdateAlteraDataBody(r.Rig.Link, r.Host);
  // 0x8000 in register 0 belongs to revision 1.5. Revision 1.2 would have left zero, so this shows
  // that the later setting took effect even though no line reports it.
  EXPECT_EQ(Entry(r, 0x1000, 0), (std::vector<std::uint8_t>{0, 0, 0, 0, 0x80, 0x00}));
  EXPECT_EQ(r.Byte(0x1000 + 397), 4);
}

TEST(AlteraData, DefaultSclkOnlyForZeroOrFF) {
  // 0 and 0xFF stand for a code that was never set and are replaced by 4. A board that already has
  // 4 gets neither a line nor a write, and 7 is respected as a deliberate choice.
  for (std::uint8_t code : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t{4}, std::uint8_t{7}}) {
    sim::TBoardProfile profile = *sim::FindProfile("count8-cii");
    profile.SclkCode = code;
    TStepRig r(profile);
    ASSERT_TRUE(r.Open());
    UpdateAlteraDataBody(r.Rig.Link, r.Host);
    const bool set = code == 0 || code == 0xFF;
    EXPECT_EQ(r.Host.Lines, set ? std::vector<std::string>{"   Set default sclk"} : std::vector<std::string>{});
    EXPECT_EQ(r.Byte(0x1800 + 397), set ? 4 : code);
    if (set) {
      EXPECT_EQ(r.Changed(), (std::vector<std::size_t>{0x1800 + 397}));
    } else {
      EXPECT_TRUE(r.Changed().empty());
    }
  }
}

TEST(AlteraData, SettingThatDoesNotVerifyFailsTheStep) {
  sim::TBoardProfile profile = *sim::FindProfile("count8-cii");
  profile.SclkCode = 0;
  TStepRig r(profile);
  // The stored code is 0, so the step has to write the default. The cell ignores it, the byte does
  // not verify, and the failure must reach the host.
  r.Board->Eeprom.SetCellFault(0x1800 + 397, sim::TVirtualEeprom::TCellFault::IgnoresWrites);
  ASSERT_TRUE(r.Open());
  UpdateAlteraDataBody(r.Rig.Link, r.Host);
  EXPECT_TRUE(r.Host.Failed);
  EXPECT_EQ(r.Host.Lines.back(), "   board settings could not be written");
}

// A byte the step decides on that never reads the same twice: the step cannot
// know what the board holds, so it fails and changes nothing.
TEST(SettingsSteps, AByteThatCannotBeReadFailsTheStepAndChangesNothing) {
  struct Case {
    const char* what;
    std::size_t offset;  // from the settings base
    void (*body)(TBoardLink&, TUpdateHost&);
  } const cases[] = {
      {"ident, calibration", 289 + 5, UpdateCalibrationValuesBody},
      {"ident, Altera data", 289 + 5, UpdateAlteraDataBody},
      {"date code, Altera data", 351 + 3, UpdateAlteraDataBody},
      {"sclk code, Altera data", 397, UpdateAlteraDataBody},
  };
  for (const Case& c : cases) {
    sim::TBoardProfile profile = *sim::FindProfile("pcm-ciii");
    // The date would call for a DAC text, so an empty Changed() shows that the step held back a
    // write that was due.
    profile.DateCode = "15032012";  // a PCM board whose DAC text the step would set
    TStepRig r(profile);
    r.Board->Eeprom.SetCellFault(static_cast<std::uint16_t>(0x1800 + c.offset),
                                 sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
    ASSERT_TRUE(r.Open()) << c.what;
    c.body(r.Rig.Link, r.Host);
    EXPECT_TRUE(r.Host.Failed) << c.what;
    ASSERT_FALSE(r.Host.Lines.empty()) << c.what;
    EXPECT_EQ(r.Host.Lines.back(), "   board settings could not be read") << c.what;
    EXPECT_TRUE(r.Changed().empty()) << c.what;
  }
}

TEST(SettingsSteps, CalibrationTableWithAnUnreadableByteIsNotLoaded) {
  TStepRig r("standard-ciii");
  ASSERT_TRUE(r.Open());
  TBoard& record = *r.Rig.Link.Board(0);
  record.CalibrationTable.fill(0x1234);
  // Offset 10 is the first byte of value 1, since the table starts at offset 6 with four bytes per
  // value. The 0x1234 fill shows that the old value stays when loading fails.
  r.Board->Eeprom.SetCellFault(0x1800 + 10, sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
  EXPECT_EQ(LoadCalibrationTable(r.Rig.Link, 0), -99);
  EXPECT_EQ(record.CalibrationTable[1], 0x1234u);
}

TEST(ServiceCommands, SettingsThatCannotBeReadAreSaidSo) {
  TStepRig r("standard-ci");
  // The bad byte is in the module ident, not in the DAC text, yet it stops the command, because
  // the setter reads the settings before changing them. The closing line is still printed.
  r.Board->Eeprom.SetCellFault(0x1000 + 300, sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
  btnSetDACTypeClick(r.Rig.Link, r.Host, "AD5764");
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"*** Set DAC AD5764 ***", "   board settings could not be read",
                                                    "*** Finished ***"}));
  EXPECT_TRUE(r.Changed().empty());
}

TEST(ServiceCommands, FrontendRevisionAndDac) {
  TStepRig r("standard-ci");
  btnSetFrontendRevision13Click(r.Rig.Link, r.Host);
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"*** Set Frontend Rev. 1.3 ***", "*** Finished ***"}));
  EXPECT_EQ(Entry(r, 0x1000, 1), (std::vector<std::uint8_t>{0, 0x78, 0, 0, 0x01, 0x00}));
  // The command closes the board when it is done, so the next one starts by opening it again.
  EXPECT_FALSE(IsBoardOpen(r.Rig.Link, 0));

  r.Host.Lines.clear();
  btnSetDACTypeClick(r.Rig.Link, r.Host, "AD5764");
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"*** Set DAC AD5764 ***", "*** Finished ***"}));
  EXPECT_EQ(r.Byte(0x1000 + 359), 'A');
  btnSetFrontendRevision12Click(r.Rig.Link, r.Host);
  btnSetFrontendRevision14Click(r.Rig.Link, r.Host);
  // Two revisions were set in a row, and the entry holds the value of the later one, 0x0200 for
  // 1.4.
  EXPECT_EQ(Entry(r, 0x1000, 1), (std::vector<std::uint8_t>{0, 0x78, 0, 0, 0x02, 0x00}));
}

TEST(ServiceCommands, UnknownDacTextDoesNothingAtAll) {
  TStepRig r("standard-ci");
  // The text must match a known type exactly: a shortened name, lower case letters or a trailing
  // space are turned down. That happens before the board is opened, so the bus sees no traffic at
  // all.
  for (const char* text : {"BB77", "ad5764", "", "PCM1798 "}) btnSetDACTypeClick(r.Rig.Link, r.Host, text);
  EXPECT_TRUE(r.Host.Lines.empty());
  EXPECT_EQ(r.Rig.Bus.Transcript().Size(), 0u);
}

TEST(ServiceCommands, BoardThatCannotBeOpenedEndsTheCommand) {
  TStepRig r("standard-ci");
  r.Host.Board = 2;
  // One answer is supplied, and the first command uses it up: the retry is tried and fails, which
  // is reported and counted. The second command finds none left, which acts as Cancel and ends it
  // without the extra line.
  r.Host.ReEnumerateAnswers = {true};
  btnSetFrontendRevision12Click(r.Rig.Link, r.Host);
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"*** Set Frontend Rev. 1.2 ***", "   ...failed!",
                                                    "   Manual ReEnumerate failed!"}));
  EXPECT_EQ(r.Host.ReconnectFailures, 1);
  // A command that cannot open its board does not set the failure flag, which the update steps
  // use.
  EXPECT_FALSE(r.Host.Failed);
  r.Host.Lines.clear();
  btnSetFrontendRevision12Click(r.Rig.Link, r.Host);  // Cancel this time
  EXPECT_EQ(r.Host.Lines, (std::vector<std::string>{"*** Set Frontend Rev. 1.2 ***", "   ...failed!"}));
}

}  // namespace
}  // namespace velmarin
