// The console updater writes to a board only when its command line chose
// one: each of its options alone, and none at all, leaves a board folder as
// it was and makes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using test::FileBytes;
using test::Quoted;

constexpr const char* kChooseLine =
    "velmarin-update: choose the board to update: --board N, --board all, --place PLACE, --serial S or --station\n";

using TConsoleRun = test::TOutputsApart;

TConsoleRun RunConsole(const std::string& arguments, const fs::path& errorsFile) {
  return test::RunWithOutputsApart("'" + std::string(VELMARIN_CONSOLE_PROGRAM) + "' " + arguments, errorsFile);
}

// Every file of a folder, by its name, with its bytes.
std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? FileBytes(entry.path()) : "";
  }
  return files;
}

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

// A row: an option alone, with a value that does no harm where it takes one.
// "{file}" stands for a file the run must not make, "{recording}" for a
// recording of an update of board 0.
struct TOptionRow {
  const char* Arguments;
  bool OnFolder;  // given --simulate-dir: a folder of boards, and a folder that is not there
  int Status;
  const char* Says;    // on standard error
  const char* Prints;  // on standard output
};

const TOptionRow kRows[] = {
    {"", false, 2, kChooseLine, ""},
    {"", true, 2, kChooseLine, ""},  // --simulate-dir alone
    {"--simulate", true, 2, kChooseLine, ""},
    {"--simulate=rack", true, 2, kChooseLine, ""},
    {"--simulate=list", true, 0, "", "rack  four boards of a test station"},
    {"--virtual-time", true, 2, kChooseLine, ""},
    {"--record {file}", true, 2, kChooseLine, ""},
    {"--record {file}", false, 2, kChooseLine, ""},
    // A replay presses Update as its recording did, on the recorded board.
    {"--replay {recording}", false, 0, "", "Update successfully ended"},
    {"--list", true, 0, "", "1-1  board 0"},
    {"--json", true, 2, "--json goes with --list", ""},
    {"--watch", true, 2, "--watch goes with --list", ""},
    {"--unattended", true, 2, kChooseLine, ""},
    {"--unattended", false, 2, kChooseLine, ""},
    // The options that choose boards write them: their harmless values are
    // those refused.
    {"--board 4", true, 2, "board '4' is not one of 0, 1, 2, 3, all", ""},
    {"--place 0-1", true, 2, "place '0-1' is not a bus and port chain", ""},
    {"--serial 12", true, 2, "serial '12' is not a serial number: four digits, as --list shows them (such as 0017)", ""},
    {"--station --simulate", false, 2, "--station on virtual boards needs --simulate-dir", ""},
    {"--parallel", true, 2, "--parallel needs --board all, --place or --serial", ""},
    {"--steps rpd", true, 2, kChooseLine, ""},
    {"--steps firmware", false, 2, kChooseLine, ""},
    {"--verify", true, 2, kChooseLine, ""},
    {"--skip-unchanged", true, 2, kChooseLine, ""},
    {"--force", true, 2, kChooseLine, ""},
    {"--no-verify", true, 2, kChooseLine, ""},
    {"--verify --no-verify", true, 2, "--verify and --no-verify do not go together: give one of them", ""},
    {"--device-type 20", true, 2, kChooseLine, ""},
    {"--report {file}", true, 2, kChooseLine, ""},
    {"--log {file}", true, 2, kChooseLine, ""},
    {"--help", true, 0, "", "Usage: velmarin-update-cli [OPTIONS]"},
    {"--version", true, 0, "", "velmarin-update 1.10.07.48"},
    {"-h", false, 0, "", "Usage: velmarin-update-cli [OPTIONS]"},
};

class ConsoleChoice : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TTemporaryFolder("velmarin-console-choice");
    fs::create_directories(folder_->Path);
    // The rack's boards as the set makes them: a run asked for a new folder
    // makes it whole before it looks for its (absent) place.
    const test::TProgramRun made = test::RunCommandLine("'" + std::string(VELMARIN_CONSOLE_PROGRAM) +
                                                        "' --simulate=rack --simulate-dir=" + Quoted(Boards()) +
                                                        " --virtual-time --place=1-9");
    ASSERT_EQ(made.Status, 1) << made.Output;
    const test::TProgramRun recorded = test::RunCommandLine(
        "'" + std::string(VELMARIN_CONSOLE_PROGRAM) + "' --simulate=standard-cii --simulate-dir=" +
        Quoted(folder_->Path / "recorded") + " --virtual-time --board 0 --steps flashdata --record " +
        Quoted(Recording()));
    ASSERT_EQ(recorded.Status, 0) << recorded.Output;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static fs::path Boards() { return folder_->Path / "boards"; }
  static fs::path Recording() { return folder_->Path / "update.vrec"; }
  static fs::path Work() { return folder_->Path; }

 private:
  static test::TTemporaryFolder* folder_;
};

test::TTemporaryFolder* ConsoleChoice::folder_ = nullptr;

TEST_F(ConsoleChoice, NoOptionAloneWritesABoardOrMakesAFolderAndOnlyAnUpdateAsksForTheBoard) {
  const std::map<std::string, std::string> before = FolderBytes(Boards());
  ASSERT_EQ(before.size(), 4u);
  const fs::path missing = Work() / "not there";
  const fs::path file = Work() / "output.txt";
  const fs::path errors = Work() / "errors.txt";
  for (const TOptionRow& row : kRows) {
    std::string arguments = Replaced(row.Arguments, "{file}", Quoted(file));
    arguments = Replaced(arguments, "{recording}", Quoted(Recording()));
    std::vector<std::string> commandLines{arguments};
    if (row.OnFolder) {
      commandLines = {arguments + " --simulate-dir=" + Quoted(Boards()), arguments + " --simulate-dir=" + Quoted(missing)};
    }
    for (const std::string& commandLine : commandLines) {
      SCOPED_TRACE("velmarin-update-cli " + commandLine);
      const TConsoleRun run = RunConsole(commandLine, errors);
      EXPECT_EQ(run.Status, row.Status) << run.Out << run.Errors;
      if (std::string(row.Says) == kChooseLine) {
        // The usage, then why: the line is the last a person sees.
        EXPECT_TRUE(run.Errors.ends_with(kChooseLine)) << run.Errors;
        EXPECT_NE(run.Errors.find("Usage: velmarin-update-cli [OPTIONS]"), std::string::npos) << run.Errors;
        EXPECT_NE(run.Errors.find("--board N|all"), std::string::npos) << run.Errors;
      } else {
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << run.Errors;
        EXPECT_EQ(run.Errors.find("choose the board"), std::string::npos) << run.Errors;
      }
      // A refused command line prints no log line.
      if (row.Status == 2) {
        EXPECT_EQ(run.Out, "");
      }
      EXPECT_NE(run.Out.find(row.Prints), std::string::npos) << run.Out;
      EXPECT_TRUE(FolderBytes(Boards()) == before) << "a board file changed";
      EXPECT_FALSE(fs::exists(missing)) << "the board folder was made";
      EXPECT_FALSE(fs::exists(file)) << "the output file was made";
    }
  }
}

// The table holds every option the console updater's help lists.
TEST_F(ConsoleChoice, TheTableHoldsEveryOptionTheHelpLists) {
  const TConsoleRun help = RunConsole("--help", Work() / "errors.txt");
  ASSERT_EQ(help.Status, 0);
  std::istringstream lines(help.Out);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    // "  --steps LIST   comma-separated: ...", "  -h,--help   show this text"
    if (line.rfind("  -h,", 0) == 0) line.erase(2, 3);
    if (line.rfind("  --", 0) != 0) continue;
    ++options;
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    const bool inTable = std::any_of(std::begin(kRows), std::end(kRows), [&name](const TOptionRow& row) {
      const std::string arguments = row.Arguments;
      return arguments.rfind(name, 0) == 0 || (name == "--simulate-dir" && arguments.empty() && row.OnFolder);
    });
    EXPECT_TRUE(inTable) << name << " is not in the table";
  }
  EXPECT_GE(options, 15);
}

}  // namespace
}  // namespace velmarin
