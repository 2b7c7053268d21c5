/*
 * Checks how a module ident such as 2005-Q4C-1034-9-0493 is cut into its parts, and how the middle
 * part, model code plus variant digit, selects the board family.
 */
#include <gtest/gtest.h>

#include "board/board_vocabulary.h"

namespace velmarin {
namespace {

TEST(ModuleIdent, Parts) {
  const std::string ident = "2005-Q4C-1034-9-0493";
  EXPECT_EQ(IdentYear(ident), "2005");
  EXPECT_EQ(ModelCode(ident), "Q4C-1034");
  EXPECT_EQ(VariantDigit(ident), '9');
  EXPECT_EQ(SerialNumber(ident), "0493");
  EXPECT_EQ(IdentCode(ident), "Q4C-1034-9");
  // An ident that ends too early gives an empty code, or a NUL character for the variant digit.
  EXPECT_EQ(IdentCode("2005"), "");
  EXPECT_EQ(VariantDigit("2005-Q4C"), '\0');
}

// The whole code has to match: Q4C-1034-9 is Standard, but Q4C-1034-99 is Unknown. The variant
// digit can also change the family, as Q4V-1034-1 is PCM and Q4V-1034-5 is IXAM.
TEST(BoardFamily, FromIdentCode) {
  struct Case {
    const char* code;
    TBoardFamily family;
  } const cases[] = {
      {"Q4C-1034-0", TBoardFamily::Standard},   {"Q4C-1034-9", TBoardFamily::Standard},
      {"Q4C-1034-7", TBoardFamily::Unknown},    {"Q4S-1034-8", TBoardFamily::Simultan},
      {"Q4S-1034-7", TBoardFamily::Unknown},    {"Q4D-1034-3", TBoardFamily::DA},
      {"Q4D-1034-4", TBoardFamily::Unknown},    {"Q4C-1023-2", TBoardFamily::Count8},
      {"Q4C-1015-1", TBoardFamily::Inkremental}, {"Q4V-1034-1", TBoardFamily::PCM},
      {"Q4V-1034-5", TBoardFamily::IXAM},       {"Q4V-1034-2", TBoardFamily::Unknown},
      {"Q4I-1034-4", TBoardFamily::IXAM},       {"Q4I-1034-5", TBoardFamily::Unknown},
      {"", TBoardFamily::Unknown},              {"Q4C-1034-99", TBoardFamily::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(FamilyFromIdentCode(c.code), c.family) << c.code;
  EXPECT_EQ(FamilyName(TBoardFamily::Inkremental), "Velmarin Inkremental");
  EXPECT_EQ(FamilyName(TBoardFamily::Unknown), "");
}

}  // namespace
}  // namespace velmarin
