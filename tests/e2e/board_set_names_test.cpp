// The virtual board sets the programs take: by the names --simulate=list
// prints, whatever the case of their letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/programs/program_run.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using TConsoleRun = test::TOutputsApart;

// Only the program's path is put in quotes; the arguments are pasted in as they stand, so one
// holding a space or a shell character must come already quoted. Out and Errors stay apart, so a
// list can be compared whole while messages are looked for in Errors alone.
TConsoleRun RunConsole(const std::string& arguments, const fs::path& errorsFile) {
  return test::RunWithOutputsApart("'" + std::string(VELMARIN_CONSOLE_PROGRAM) + "' " + arguments, errorsFile);
}

std::string Uppercased(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for a negative char value.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Every name --simulate=list prints is a set --simulate= takes, in any case,
// and makes the same boards; a name that is no set is still refused.
TEST(BoardSetNames, EverySetNameTheListPrintsIsTakenWhateverItsCase) {
  test::TTemporaryFolder folder("velmarin-set-names");
  fs::create_directories(folder.Path);
  const fs::path errors = folder.Path / "errors.txt";
  const TConsoleRun sets = RunConsole("--simulate=list", errors);
  ASSERT_EQ(sets.Status, 0) << sets.Errors;
  std::vector<std::string> names;
  std::istringstream lines(sets.Out);
  // A name ends at the first double space, so single spaces would stay in it; with no double
  // space, find gives npos and the whole line is the name.
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find("  ")));
  // This must come before front(), which is undefined on an empty vector, and it keeps the loop
  // below from passing on a short list.
  ASSERT_GE(names.size(), 30u);
  ASSERT_EQ(names.front(), "default");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const TConsoleRun listed = RunConsole("--simulate=" + name + " --list", errors);
    EXPECT_EQ(listed.Status, 0) << listed.Errors;
    EXPECT_EQ(listed.Errors.find("unknown virtual board set"), std::string::npos) << listed.Errors;
    // "none" still has to end with status 0, but no first board is expected of it.
    if (name != "none") {
      EXPECT_TRUE(listed.Out.starts_with("1-1  board 0  ")) << listed.Out;
    }
  }
  struct TSpelling {
    const char* Given;
    const char* Set;
  };
  const TSpelling spellings[] = {{"Rack", "rack"}, {"DEFAULT", "default"}, {"Standard-CIII-Rev16", "standard-ciii-rev16"}};
  for (const TSpelling& spelling : spellings) {
    SCOPED_TRACE(spelling.Given);
    const TConsoleRun given = RunConsole(std::string("--simulate=") + spelling.Given + " --list", errors);
    const TConsoleRun named = RunConsole(std::string("--simulate=") + spelling.Set + " --list", errors);
    EXPECT_EQ(given.Status, 0) << given.Errors;
    EXPECT_EQ(given.Out, named.Out);
    // Two empty outputs would pass as equal above.
    EXPECT_FALSE(given.Out.empty());
  }
  // The list itself, in any case.
  const TConsoleRun listAgain = RunConsole("--simulate=" + Uppercased("list"), errors);
  EXPECT_EQ(listAgain.Status, 0) << listAgain.Errors;
  EXPECT_EQ(listAgain.Out, sets.Out);
  // "racks" is "rack" plus one letter, so matching by prefix alone would fail here.
  const TConsoleRun unknown = RunConsole("--simulate=racks --list", errors);
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_NE(unknown.Errors.find("unknown virtual board set 'racks'"), std::string::npos) << unknown.Errors;
}

}  // namespace
}  // namespace velmarin
