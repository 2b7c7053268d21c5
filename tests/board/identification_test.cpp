/*
 * Checks how a board's settings block and registers become its identification, kind, capability
 * flags, widths and clock. The end-to-end tests copy a catalogue profile, change the fields under
 * test and pass it to Identified, which applies it to a board in a fresh rig and opens that board.
 * Profile changes must therefore come before Identified is constructed. The decoding tests need no
 * board: they give DecodeSettings a block built by Image, along with a kind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "board/board_registry.h"
#include "link/board_link.h"
#include "link/status_codes.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// Identifies one board laid out by a profile (changed by the caller first, if it likes).
struct Identified {
  // Owns the whole simulation, so board and the reference from Record() are valid only while this
  // object lives.
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;
  explicit Identified(sim::TBoardProfile profile) {
    board = &rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(*board, profile);
    EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
  }
  const TBoard& Record() const { return rig.Link.Boards[0]; }
};

// Returns a copy, so a test can edit it without changing the catalogue for later tests.
sim::TBoardProfile Profile(const char* name) { return *sim::FindProfile(name); }

TEST(Identification, EveryCatalogueBoardEndToEnd) {
  struct Expected {
    const char* profile;
    std::uint8_t inputs, outputs, lines, counters;
    std::uint8_t adcType;
    const char* dacText;
    // Not implied by dacText: simultan-ci shows AD5764 with type 1, standard-ciii the same text
    // with type 2. A kind can replace the text after the type has been taken from the stored one.
    std::uint8_t dacType;
  } const cases[] = {
      {"standard-ci", 16, 4, 16, 2, 0, "BB7734", 1},
      {"standard-cii", 16, 4, 48, 2, 0, "BB7734", 1},
      {"standard-ciii", 12, 4, 16, 2, 1, "AD5764", 2},
      {"standard-ciii-rev16", 12, 4, 16, 2, 1, "AD5764", 2},
      {"simultan-ci", 12, 4, 16, 2, 1, "AD5764", 1},
      {"simultan-cii", 12, 4, 48, 2, 1, "AD5764", 1},
      {"simultan-ciii", 2, 4, 16, 2, 2, "AD5764", 1},
      {"simultan-ciii-rev16", 2, 4, 16, 2, 2, "AD5764", 1},
      {"da-ci", 0, 8, 0, 0, 0, "BB7734", 1},
      {"da-cii", 0, 16, 0, 0, 0, "BB7734", 1},
      {"da-ciii", 0, 16, 0, 0, 0, "BB7734", 1},
      {"count8-ci", 0, 0, 16, 8, 0, "", 1},
      {"count8-cii", 0, 0, 16, 8, 0, "", 1},
      {"count8-ciii", 0, 0, 16, 8, 0, "", 1},
      {"inkremental-ci", 0, 0, 0, 12, 0, "", 1},
      {"inkremental-cii", 0, 0, 0, 12, 0, "", 1},
      {"inkremental-ciii", 0, 0, 0, 12, 0, "", 1},
      {"pcm-cii", 4, 2, 0, 2, 3, "PCM1798", 5},
      {"pcm-ciii", 4, 2, 0, 2, 3, "PCM1798", 5},
      {"ixam-ciii", 16, 4, 16, 2, 4, "BB8734", 4},
      {"ixam-pcm-ciii", 8, 0, 8, 1, 4, "BB7734", 1},
      {"unknown-ident", 0, 0, 0, 0, 0, "BB7734", 1},
  };
  // A profile added to the catalogue without a row here stops the test.
  ASSERT_EQ(std::size(cases), sim::CatalogueProfiles().size());
  for (const Expected& c : cases) {
    const sim::TBoardProfile profile = Profile(c.profile);
    Identified id(profile);
    const TBoard& record = id.Record();
    const TBoardIdentification& area = record.Identification;
    EXPECT_EQ(area.ModuleIdent, profile.ModuleIdent) << c.profile;
    EXPECT_EQ(area.BoardName, profile.ProductName) << c.profile;
    EXPECT_EQ(record.KindCode, profile.KindCode) << c.profile;
    EXPECT_EQ(area.AnalogInputs, c.inputs) << c.profile;
    EXPECT_EQ(area.AnalogOutputs, c.outputs) << c.profile;
    EXPECT_EQ(area.DigitalLines, c.lines) << c.profile;
    EXPECT_EQ(area.Counters, c.counters) << c.profile;
    EXPECT_EQ(area.AdcType, c.adcType) << c.profile;
    EXPECT_EQ(area.DacTypeText, c.dacText) << c.profile;
    EXPECT_EQ(area.DacType, c.dacType) << c.profile;
    EXPECT_EQ(id.rig.Link.Adapter(0)->GetIdent(), profile.ModuleIdent) << c.profile;
    EXPECT_TRUE(id.rig.Link.Adapter(0)->Identified) << c.profile;
    EXPECT_EQ(record.FieldAfterC6, 10u) << c.profile;
    EXPECT_EQ(record.BoardClockHz, 80000000u) << c.profile;  // register 30 = 0x4D00
    EXPECT_EQ(record.HighWidth, 16u) << c.profile;
    EXPECT_EQ(record.LowWidth, 24u) << c.profile;
    EXPECT_EQ(record.Register31Value, 0x00010203u) << c.profile;
    EXPECT_NE(record.DigitalIO, nullptr) << c.profile;
  }
}

TEST(Identification, KindCodeIsTheLowestNonZeroByte) {
  // 0x01000300 has 00 in its lowest byte and 03 in the next, so the kind is 3 and the 01 on top is
  // ignored. A value of 0 gives kind 0.
  struct Case {
    std::uint32_t r39;
    std::uint32_t kind;
  } const cases[] = {{0x900, 9}, {0x05000000, 5}, {0, 0}, {0x0A0B0C, 0x0C}, {0x01000300, 3}, {0x00110000, 0x11}};
  for (const Case& c : cases) {
    sim::TBoardProfile profile = Profile("standard-cii");
    profile.KindCode = c.r39;
    Identified id(profile);
    EXPECT_EQ(id.Record().KindCode, c.kind) << std::hex << c.r39;
  }
}

TEST(Identification, CountersFromRegister127OnlyForKindNine) {
  // For kind 9 the hex digit at bits 12 to 15 decides: 3 gives 12 counters and no digital lines, 2
  // gives 8 counters and 16 lines. 0x13ABC has a 3 there, so its other digits change nothing, yet
  // the stored value keeps them. Kind 2 ignores the register and stores 0.
  struct Case {
    std::uint32_t kind, r127;
    std::uint8_t counters, lines;
    std::uint32_t stored;
  } const cases[] = {{9, 0x3000, 12, 0, 0x3000}, {9, 0x2000, 8, 16, 0x2000}, {9, 0x13ABC, 12, 0, 0x13ABC},
                     {2, 0x3000, 2, 16, 0}};
  for (const Case& c : cases) {
    sim::TBoardProfile profile = Profile("count8-cii");
    profile.KindCode = c.kind;
    profile.Registers[127] = c.r127;
    Identified id(profile);
    EXPECT_EQ(id.Record().Identification.Counters, c.counters) << c.kind << " " << c.r127;
    EXPECT_EQ(id.Record().Identification.DigitalLines, c.lines) << c.kind << " " << c.r127;
    EXPECT_EQ(id.Record().Register127Value, c.stored);
  }
}

TEST(Identification, FlagsByKindAndIdent) {
  // For kind 9 the ident matters too: 1023-0 sets C4 alone, while 1023-3 and 1015-1 add C1.
  struct Case {
    std::uint32_t kind;
    const char* ident;
    const char* flags;  // the set flags, "123456789" positions
  } const cases[] = {
      {1, "2005-Q4C-1034-2-0001", "1"},       {3, "2005-Q4C-1034-2-0001", "1"},
      {4, "2005-Q4D-1034-2-0001", "2"},       {5, "2005-Q4D-1034-2-0001", "2"},
      {6, "2005-Q4S-1034-2-0001", "36"},      {7, "2005-Q4S-1034-2-0001", "36"},
      {8, "2005-Q4S-1034-2-0001", "136"},     {12, "2005-Q4C-1034-2-0001", "136"},
      {13, "2005-Q4C-1034-2-0001", "136"},    {9, "2005-Q4C-1023-0-0001", "4"},
      {9, "2005-Q4C-1023-3-0001", "14"},      {9, "2005-Q4C-1015-1-0001", "14"},
      {14, "2005-Q4S-1034-2-0001", "3"},      {15, "2005-Q4V-1034-0-0001", "5"},
      {16, "2005-Q4I-1034-4-0001", "16789"},  {17, "2005-Q4I-1034-4-0001", "16789"},
      {2, "2005-Q4C-1034-2-0001", ""},        {10, "2005-Q4C-1034-2-0001", ""},
      {11, "2005-Q4C-1034-2-0001", ""},       {18, "2005-Q4C-1034-2-0001", ""},
  };
  for (const Case& c : cases) {
    sim::TBoardProfile profile = Profile("standard-cii");
    profile.KindCode = c.kind;
    profile.ModuleIdent = c.ident;
    Identified id(profile);
    const TCapabilityFlags& f = id.Record().CapabilityFlags;
    std::string set;
    // The order must stay C1 to C9, because position i becomes the digit '1' + i: C1, C3 and C6
    // give "136".
    const bool bits[] = {f.C1, f.C2, f.C3, f.C4, f.C5, f.C6, f.C7, f.C8, f.C9};
    for (int i = 0; i < 9; ++i) {
      if (bits[i]) set += static_cast<char>('1' + i);
    }
    EXPECT_EQ(set, c.flags) << "kind " << c.kind << " " << c.ident;
  }
}

TEST(Identification, FlagEffects) {
  sim::TBoardProfile pcm = Profile("pcm-ciii");
  pcm.Registers[59] = 0x1111;
  pcm.Registers[61] = 0x2222;
  Identified withC5(pcm);
  EXPECT_EQ(withC5.Record().Register59Value, 0x1111u);
  EXPECT_EQ(withC5.Record().Register61Value, 0x2222u);
  EXPECT_EQ(withC5.Record().CalibrationTable[5], 0u);  // no C3: the table is not loaded

  Identified withC3(Profile("simultan-cii"));
  // C3 loads the table, so entry 5 holds 65536 + 185 = 65721.
  EXPECT_EQ(withC3.Record().CalibrationTable[5], 0x00010000u + 5 * 37);
  EXPECT_EQ(withC3.Record().Register59Value, 0u);
}

TEST(Identification, WidthsAndClockFromRegister30UnderBothDriverRules) {
  // In these rows bits 13 to 15 give the high width and bits 10 to 12 the low width, in units of
  // 8, with 0 meaning 32; bit 8 selects 80 MHz over 10 MHz. 0x4D00 holds 2 and 3, hence 16 and 24.
  // Some driver versions keep only bit 8, so 0x4D00 becomes 0x100 and both widths turn into 32.
  struct Case {
    std::uint32_t driver;
    std::uint32_t r30;
    std::uint32_t kept, high, low, clock;
  } const cases[] = {
      {0x060211, 0x4D00, 0x4D00, 16, 24, 80000000}, {0x050400, 0x4D00, 0x100, 32, 32, 80000000},
      {0x050416, 0x4D00, 0x4D00, 16, 24, 80000000}, {0x050415, 0x4D00, 0x100, 32, 32, 80000000},
      {0x060204, 0xFC00, 0x000, 32, 32, 10000000},  {0x060205, 0x2400, 0x2400, 8, 8, 10000000},
      {0x070300, 0x6C00, 0x000, 32, 32, 10000000},
  };
  for (const Case& c : cases) {
    sim::TBoardProfile profile = Profile("standard-cii");
    profile.Registers[30] = c.r30;
    Identified id(profile);
    TBoard& record = id.rig.Link.Boards[0];
    // Deriving overwrites this field with the kept bits, so the raw value is put back before
    // deriving again under the row's driver version.
    record.Register30Value = c.r30;
    id.rig.Link.Adapter(0)->DriverVersion = c.driver;
    EXPECT_EQ(DeriveCapabilities(id.rig.Link, 0), kOk);
    EXPECT_EQ(record.Register30Value, c.kept) << std::hex << c.driver;
    EXPECT_EQ(record.HighWidth, c.high) << std::hex << c.driver;
    EXPECT_EQ(record.LowWidth, c.low) << std::hex << c.driver;
    EXPECT_EQ(record.BoardClockHz, c.clock) << std::hex << c.driver;
  }
}

// Texts are copied without their terminator into a zeroed block, so a short one ends at a NUL. An
// 8-digit date fills 351 to 358, right up to the DAC text at 359; a longer one would overwrite it.
SettingsBlock Image(const char* dac, const char* date, const char* product = "Board") {
  SettingsBlock image{};
  std::copy(product, product + std::strlen(product), image.begin() + 257);
  std::copy(dac, dac + std::strlen(dac), image.begin() + 359);
  std::copy(date, date + std::strlen(date), image.begin() + 351);
  return image;
}

TEST(DecodeSettings, DacTypeMatching) {
  // A stored text matches anywhere inside a known name, not just at its start: "7" occurs in
  // several names and gives the highest type, 5. An empty or unknown text gives 0.
  struct Case {
    const char* stored;
    const char* text;
    std::uint8_t type;
  } const cases[] = {{"bb7734", "BB7734", 1}, {"BB77", "BB7734", 1}, {"PCM", "PCM1798", 5}, {"", "", 0},
                     {"AD5764", "AD5764", 2}, {"BB87", "BB8734", 4}, {"XYZ", "XYZ", 0}, {"7", "PCM1798", 5}};
  for (const Case& c : cases) {
    TBoardIdentification area;
    EXPECT_TRUE(DecodeSettings(Image(c.stored, "01012010"), area, 1));
    // The text is put in upper case but not completed: "BB77" gives type 1 and stays "BB77".
    EXPECT_EQ(area.DacTypeText, std::string(c.stored).empty() ? "" : [&] {
      std::string upper = c.stored;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return upper;
    }()) << c.stored;
    EXPECT_EQ(area.DacType, c.type) << c.stored;
  }
}

TEST(DecodeSettings, KindRowsReplaceTheTextButNotTheType) {
  // One area is reused, so each decode must replace what the previous one left. Kind 6 shows
  // AD5764 but keeps type 1 from the stored BB7734.
  TBoardIdentification area;
  DecodeSettings(Image("BB7734", "01012010"), area, 6);
  EXPECT_EQ(area.DacTypeText, "AD5764");
  EXPECT_EQ(area.DacType, 1);
  DecodeSettings(Image("BB7734", "01012010"), area, 17);
  EXPECT_EQ(area.DacTypeText, "BB7734");
  EXPECT_EQ(area.DacType, 4);
  DecodeSettings(Image("BB7734", "01012010"), area, 9);
  EXPECT_EQ(area.DacTypeText, "");
  DecodeSettings(Image("BB7734", "01012010"), area, 11);
  EXPECT_EQ(area.AnalogInputs, 0);
  EXPECT_EQ(area.KindClass, 1u);
}

TEST(DecodeSettings, TwoDigitYears) {
  // A year has two digits when its last two places hold NUL or 0xFF. Then 97 becomes 1997 but 87
  // becomes 2087, so the century changes somewhere between them.
  struct Case {
    const char* date;
    const char* year;
  } const cases[] = {{"241197\xFF\xFF", "1997"}, {"241105", "2005"}, {"24111999", "1999"}, {"24112011", "2011"},
                     {"241187", "2087"}};
  for (const Case& c : cases) {
    TBoardIdentification area;
    DecodeSettings(Image("", c.date), area, 1);
    EXPECT_EQ(area.DateDay, "24");
    EXPECT_EQ(area.DateMonth, "11");
    EXPECT_EQ(area.DateYear, c.year) << c.date;
  }
}

TEST(DecodeSettings, BlankProductNameAndTexts) {
  TBoardIdentification area;
  // Trailing spaces count as padding, so a name of spaces alone decodes as empty, while a space
  // between words stays.
  DecodeSettings(Image("", "01012010", "                                "), area, 1);
  EXPECT_EQ(area.BoardName, "");
  DecodeSettings(Image("", "01012010", "Velmarin Standard   "), area, 1);
  EXPECT_EQ(area.BoardName, "Velmarin Standard");
  EXPECT_EQ(area.MakerText1, "");
}

TEST(FieldText, EndsAtNulOrWidth) {
  // Width 5 stops at the NUL and ignores the D behind it; width 2 stops without one, as a field
  // that fills its width needs.
  const std::uint8_t field[] = {'A', 'B', 'C', 0, 'D'};
  EXPECT_EQ(FieldText(field, 5), "ABC");
  EXPECT_EQ(FieldText(field, 2), "AB");
}

}  // namespace
}  // namespace velmarin
