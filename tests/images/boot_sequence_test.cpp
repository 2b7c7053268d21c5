#include <gtest/gtest.h>

#include "images/boot_sequence.h"
#include "steps/flash_data_update.h"

namespace velmarin {
namespace {

TEST(BootSequence, WorkedExampleByteForByte) {
  const TBootSequenceBlock block = BuildBootSequence("AD5764", "2007-Q4C-1034-0-0001");
  const std::vector<std::uint8_t> expected = {
      0x53, 0x51, 0x00, 0x72,                                                          //
      0x54, 0x10, 0x01, 0x00, 0x03, 0x23, 0x47, 0x00, 0x80, 0x23, 0x3F, 0x00, 0x80,    //
      0x56, 0x20, 0x02, 0x80, 0x00, 0x00, 0x10, 0x56, 0x20, 0x02, 0x80, 0x00, 0x00, 0x11,
      0x56, 0x20, 0x02, 0x80, 0x00, 0x00, 0x12, 0x56, 0x20, 0x02, 0x80, 0x00, 0x00, 0x13,
      0x43, 0x20, 0x1B, 0x40, 0x43, 0x20, 0x1B, 0x48, 0x43, 0x20, 0x1B, 0x50, 0x43, 0x20, 0x1B, 0x58,
      0x43, 0x20, 0x1B, 0x60, 0x43, 0x20, 0x1B, 0x68, 0x43, 0x20, 0x1B, 0x70, 0x43, 0x20, 0x1B, 0x78,
      0x43, 0x04, 0x1B, 0x00, 0x23, 0x10, 0x01, 0xFE, 0x43, 0x04, 0x1B, 0x08, 0x23, 0x10, 0x00, 0x01,
      0x43, 0x04, 0x1B, 0x10, 0x23, 0x10, 0x01, 0xFE, 0x43, 0x04, 0x1B, 0x18, 0x23, 0x10, 0x00, 0x01,
      0x43, 0x3E, 0x19, 0x8C, 0x54, 0x10, 0x01, 0x00, 0x01, 0x51, 0x53,
  };
  ASSERT_EQ(expected.size(), 120u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(block[i], expected[i]) << "offset " << i;
  for (std::size_t i = expected.size(); i < 256; ++i) EXPECT_EQ(block[i], 0xFF) << "offset " << i;
  // The length counts the records alone: 0x0072 at offsets 2 and 3 is 114, the 120 bytes above
  // less four for the head and two for the trailer.
  EXPECT_EQ(BootSequenceLength(block), 114);
}

TEST(BootSequence, DaBoardHasGroupsOneTwoAndSevenOnly) {
  const TBootSequenceBlock block = BuildBootSequence("AD5764", "2007-Q4D-1034-0-0001");
  // Group 1 takes 13 bytes, the four 'V' records 7 each and group 7 takes 5: 13 + 28 + 5 = 46.
  EXPECT_EQ(BootSequenceLength(block), 46);
  EXPECT_EQ(block[4 + 13 + 28], 0x54);  // group 7 right after the 'V' records
  EXPECT_EQ(block[4 + 46], 'Q');
  EXPECT_EQ(block[5 + 46], 'S');
}

TEST(BootSequence, RecordGroupsByModelVariantAndDac) {
  struct Case {
    const char* dac;
    const char* ident;
    int length;
  } const cases[] = {
      {"AD5764", "2007-Q4C-1034-0-0001", 114},  // 1, 2a, 3, 4, 5b, 6, 7
      {"BB7734", "2007-Q4C-1034-0-0001", 93},   // one 'V' record instead of four
      {"BB8714", "2007-Q4C-1034-0-0001", 114},
      {"BB8734", "2007-Q4C-1034-0-0001", 114},
      {"", "2007-Q4C-1034-0-0001", 86},         // no 'V' record
      {"PCM1798", "2007-Q4C-1034-0-0001", 86},
      {"ad5764", "2007-Q4C-1034-0-0001", 86},   // the comparison is exact
      {"AD5764", "2007-Q4C-1034-8-0001", 66},   // variant 8 drops groups 3 and 5b
      {"AD5764", "2007-Q4C-1034-9-0001", 66},
      {"AD5764", "2007-Q4S-1034-0-0001", 108},  // 5a instead of 5b
      {"AD5764", "2007-Q4S-1034-9-0001", 76},   // 5a stays with variant 9
      {"AD5764", "2007-Q4I-1034-4-0001", 108},
      {"BB7734", "2007-Q4D-1034-9-0001", 25},
  };
  // The lengths follow from the group sizes. One 'V' record instead of four saves 21 bytes, 114 -
  // 21 = 93; groups 3 and 5b take 32 and 16, so 114 - 48 = 66; 5a takes 10 where 5b takes 16, so
  // 114 - 6 = 108.
  for (const Case& c : cases) {
    const TBootSequenceBlock block = BuildBootSequence(c.dac, c.ident);
    EXPECT_EQ(BootSequenceLength(block), c.length) << c.dac << " " << c.ident;
    EXPECT_EQ(block[4 + c.length], 'Q');
    EXPECT_EQ(block[5 + c.length], 'S');
    EXPECT_EQ(block[6 + c.length], 0xFF);
  }
}

// The serials sit on both sides of each edge; 590, 613 and 614 are holes between accepted numbers.
TEST(FrontendFixList, Boundaries) {
  struct Case {
    int serial;
    bool fixed;
  } const cases[] = {{506, false}, {507, true}, {589, true}, {590, false}, {591, true}, {612, true},
                     {613, false}, {614, false}, {615, true}, {639, true}, {640, false}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(InFrontendFixList(c.serial), c.fixed) << c.serial;
}

}  // namespace
}  // namespace velmarin
