// The help of both programs fits the terminal it is shown on, loses no word
// in the fitting, and names every device-type code; a wrong code is answered
// with the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "board/device_type_codes.h"
#include "program/help_wrapping.h"
#include "program/program_options.h"

namespace velmarin {
namespace {

// The newlines themselves are dropped. A blank line comes back as an empty string, a last line
// without a newline still counts, and a final newline adds no empty line after it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Spaces, indents and newlines all part words alike, so two texts that differ only in where they
// are broken give equal lists.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The width of a line as a terminal shows it: UTF-8 continuation bytes take
// no cell.
std::size_t Cells(const std::string& line) {
  std::size_t cells = 0;
  // "é" is the bytes C3 A9: C3 masked gives C0 and counts, A9 masked gives 80 and does not, so the
  // letter takes one cell.
  for (const char c : line) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return cells;
}

struct THelpWidth {
  TProgramKind Kind;
  int Width;
};

class ProgramHelpWidth : public testing::TestWithParam<THelpWidth> {};

TEST_P(ProgramHelpWidth, EveryLineFitsAndNoWordIsLost) {
  const THelpWidth row = GetParam();
  // The reference text is wrapped too, since the help stops widening at 100 columns. That does no
  // harm here: the comparison is by words, and breaking lines elsewhere leaves their order alone.
  const std::string wide = ProgramHelp(row.Kind, 10000);
  const std::string fitted = ProgramHelp(row.Kind, row.Width);
  for (const std::string& line : Lines(fitted)) {
    EXPECT_LE(Cells(line), static_cast<std::size_t>(row.Width)) << "'" << line << "'";
  }
  EXPECT_EQ(Words(fitted), Words(wide));
  // Each option still begins a line of its own, where a reader looks for it.
  for (const std::string& line : Lines(wide)) {
    // An option line is indented by exactly two spaces before its dash. Headings, prose and
    // continuation lines under a description are passed over.
    if (line.rfind("  -", 0) != 0) continue;
    // The search starts behind the indent and ends the name at the first double space: "  --steps
    // LIST   one two" gives "  --steps LIST". A line without such a gap is taken whole.
    const std::string name = line.substr(0, line.find("  ", 2));
    // The newline in front ties the name to the start of a line, so a mention inside a description
    // does not count.
    EXPECT_NE(fitted.find("\n" + name), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgramHelpWidth,
                         testing::Values(THelpWidth{TProgramKind::Console, 80}, THelpWidth{TProgramKind::Window, 80},
                                         THelpWidth{TProgramKind::Console, 60}, THelpWidth{TProgramKind::Window, 52},
                                         THelpWidth{TProgramKind::Console, 40}, THelpWidth{TProgramKind::Console, 132}));

TEST(ProgramHelp, AWideTerminalKeepsAnOptionOnOneLine) {
  const std::string help = ProgramHelp(TProgramKind::Console, 300);
  for (const std::string& line : Lines(help)) {
    if (line.rfind("  --json", 0) == 0) {
      EXPECT_NE(line.find("print the list as JSON"), std::string::npos) << line;
    }
  }
  // At 80 columns the long ones go on under their description column.
  const std::vector<std::string> narrow = Lines(ProgramHelp(TProgramKind::Console, 80));
  // Written as i + 1 < size so that the line after is there to read, and so that an empty help
  // does not wrap the unsigned bound around.
  for (std::size_t i = 0; i + 1 < narrow.size(); ++i) {
    // The space after the name keeps a longer option that begins with --list from matching.
    if (narrow[i].rfind("  --list ", 0) != 0) continue;
    // The description's first word marks the column where the next line must begin.
    const std::size_t column = narrow[i].find("print");
    ASSERT_NE(column, std::string::npos) << narrow[i];
    EXPECT_EQ(narrow[i + 1].find_first_not_of(' '), column) << narrow[i + 1];
  }
}

// However wide the terminal, the help is at most 100 columns wide; up to
// there it takes the width it is given.
TEST(ProgramHelp, AWideTerminalGetsAtMostAHundredColumns) {
  for (const TProgramKind kind : {TProgramKind::Window, TProgramKind::Console}) {
    for (const int width : {101, 200, 10000}) {
      std::size_t widest = 0;
      for (const std::string& line : Lines(ProgramHelp(kind, width))) widest = std::max(widest, Cells(line));
      EXPECT_LE(widest, 100u) << width;
      // The lower bound shows that the width is really used: help wrapped at 80 for everyone would
      // meet the upper bound alone.
      EXPECT_GT(widest, 90u) << width;
    }
  }
}

// Its groups are parted by one blank line, and it ends with what each exit
// status means.
struct THelpEnd {
  TProgramKind Kind;
  int Width;
};

class ProgramHelpEnd : public testing::TestWithParam<THelpEnd> {};

TEST_P(ProgramHelpEnd, GroupsArePartedByOneBlankLineAndTheStatusesEndIt) {
  const std::string help = ProgramHelp(GetParam().Kind, GetParam().Width);
  // Three newlines in a row would be two blank lines.
  EXPECT_EQ(help.find("\n\n\n"), std::string::npos) << help;
  EXPECT_NE(help.find("\n\nBoards:\n"), std::string::npos) << help;
  // The last lines, as one.
  const std::size_t statuses = help.rfind("Exit status:");
  // Has to stop the test here, because substr throws when the start is npos.
  ASSERT_NE(statuses, std::string::npos) << help;
  std::string last = help.substr(statuses);
  // Where the sentences break depends on the width. With newlines turned into spaces and runs of
  // spaces cut to one, a single expected text serves every row.
  std::replace(last.begin(), last.end(), '\n', ' ');
  while (last.find("  ") != std::string::npos) last.erase(last.find("  "), 1);
  // The space at the end is the help's final newline. Comparing the whole rest also shows that
  // nothing follows the statuses.
  EXPECT_EQ(last, "Exit status: 0 success, 1 a board failed or an update was stopped, 2 bad options, 3 a replay off "
                  "its recording. A station ends 0 when every pass updated its board, 1 when one failed. ");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramHelpEnd,
                         testing::Values(THelpEnd{TProgramKind::Console, 80}, THelpEnd{TProgramKind::Window, 80},
                                         THelpEnd{TProgramKind::Console, 200}, THelpEnd{TProgramKind::Window, 60}));

TEST(ProgramHelp, NamesEveryDeviceTypeCode) {
  for (const TProgramKind kind : {TProgramKind::Window, TProgramKind::Console}) {
    const std::string help = ProgramHelp(kind, 80);
    EXPECT_NE(help.find("Device-type codes"), std::string::npos);
    // The padding lines the codes up: "CIII:" with two spaces and "CI:" with four both take seven
    // columns.
    EXPECT_NE(help.find("CIII:  30 OEM, 31 Opto, 32 Light,"), std::string::npos) << help;
    for (const TDeviceTypeCode& type : DeviceTypeCodes()) {
      EXPECT_NE(help.find(std::to_string(type.Code) + " "), std::string::npos) << type.Code;
    }
    EXPECT_NE(help.find("39 PCM"), std::string::npos);
  }
}

TEST(ProgramHelp, AWrongDeviceTypeIsAnsweredWithTheCodes) {
  // 19 and 38 lie between the lowest and highest codes named here, 10 and 39, but are no codes
  // themselves. "-10" must be taken as the option's value and refused as a code, despite its dash.
  for (const char* wrong : {"19", "38", "99", "abc", "-10"}) {
    const TProgramOptions options =
        ParseProgramOptions({"--simulate", "--board", "0", "--device-type", wrong}, TProgramKind::Console);
    EXPECT_NE(options.Error.find("is not a code of the unknown-device dialog"), std::string::npos) << options.Error;
    EXPECT_NE(options.Error.find("CI:    10 OEM, 11 Opto, 12 Light,"), std::string::npos) << options.Error;
    EXPECT_NE(options.Error.find("39 PCM"), std::string::npos) << options.Error;
    // Counts bytes, which are never fewer than the cells shown, so the check is no looser than one
    // by cells.
    for (const std::string& line : Lines(options.Error)) EXPECT_LE(line.size(), 80u) << line;
  }
  // The other direction: each code in the table is accepted and arrives unchanged as a number.
  for (const TDeviceTypeCode& type : DeviceTypeCodes()) {
    const TProgramOptions options = ParseProgramOptions(
        {"--simulate", "--board", "0", "--device-type", std::to_string(type.Code)}, TProgramKind::Console);
    EXPECT_EQ(options.Error, "") << type.Code;
    EXPECT_EQ(options.DeviceType, type.Code);
  }
}

// A refusal names the option the command line gave, not another.
TEST(ProgramHelp, ARefusalNamesTheOptionGiven) {
  struct {
    std::vector<std::string> Arguments;
    const char* Error;
  } const cases[] = {
      {{"--replay", "r.vrec", "--record", "s.vrec"}, "--replay answers from its recording: it does not go with --record"},
      {{"--replay", "r.vrec", "--simulate-dir", "boards"},
       "--replay answers from its recording: it does not go with --simulate-dir"},
      {{"--replay", "r.vrec", "--simulate"}, "--replay answers from its recording: it does not go with --simulate"},
      {{"--virtual-time", "--board", "0"},
       "--virtual-time works only with virtual boards (--simulate, --simulate-dir) or a replay (--replay)"},
  };
  for (const auto& c : cases) {
    for (const TProgramKind kind : {TProgramKind::Console, TProgramKind::Window}) {
      // A fresh copy for each program, so that the argument inserted for one does not reach the
      // other.
      std::vector<std::string> arguments = c.Arguments;
      // Goes in front, so the last argument, which labels a failure, stays the same. The refusal
      // must not change with it.
      if (kind == TProgramKind::Window) arguments.insert(arguments.begin(), "--unattended");
      EXPECT_EQ(ParseProgramOptions(arguments, kind).Error, c.Error) << arguments.back();
    }
  }
}

// Fitted is the exact result, with its line breaks and indents.
struct TWrapRow {
  const char* Text;
  int Width;
  const char* Fitted;
};

class HelpWrapping : public testing::TestWithParam<TWrapRow> {};

TEST_P(HelpWrapping, BreaksBetweenWordsUnderTheTextsStart) {
  EXPECT_EQ(WrappedHelp(GetParam().Text, GetParam().Width), GetParam().Fitted);
}

// In the --steps row the text starts at column 17 and its first six words take 27, which makes 44
// of 48; " seven" would make 50, so it moves down to column 17. In the CI row "13" ends at 37 and
// " OEM" would reach 41 of 40. The long option leaves only 12 columns beside it, so its text
// starts below with an indent of six. The last row shows that no newline is added where the text
// had none.
INSTANTIATE_TEST_SUITE_P(
    Rows, HelpWrapping,
    testing::Values(
        TWrapRow{"short line\n", 40, "short line\n"},
        TWrapRow{"  --steps LIST   one two three four five six seven eight nine ten\n", 48,
                 "  --steps LIST   one two three four five six\n                 seven eight nine ten\n"},
        // Too little room beside the name: the text goes under it.
        TWrapRow{"  --a-long-option-name X    one two three four\n", 40,
                 "  --a-long-option-name X\n      one two three four\n"},
        TWrapRow{"  CI:   10 OEM, 11 Opto, 12 Light, 13 OEM Simultan\n", 40,
                 "  CI:   10 OEM, 11 Opto, 12 Light, 13\n        OEM Simultan\n"},
        TWrapRow{"Prose that goes on and on\n", 20, "Prose that goes on\nand on\n"},
        // A word longer than the room stands alone.
        TWrapRow{"a abcdefghijklmnopqrstuvwxyz b\n", 20, "a\nabcdefghijklmnopqrstuvwxyz\nb\n"},
        TWrapRow{"no line end", 40, "no line end"}));

}  // namespace
}  // namespace velmarin
