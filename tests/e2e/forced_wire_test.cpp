// The console updater told --force writes every byte as the window's program
// does by default: on the same boards, with the same steps and the same
// read-back choice, both send the boards the same requests in the same order,
// and those are the requests the program sent before it could compare first
// (kept as a digest of the request lines of each board set). Untold, the
// console updater compares first and sends other requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;

// The requests a recording holds that reach a board (opening, closing, each
// I/O-control request with its bytes), each without the time it was made.
std::vector<std::string> RequestLines(const fs::path& recording) {
  const test::TProgramRun plain = test::RunCommandLine("gzip -dcf " + Quoted(recording));
  EXPECT_EQ(plain.Status, 0) << plain.Output.substr(0, 400);
  std::vector<std::string> requests;
  std::istringstream lines(plain.Output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::string time;
    fields >> kind >> time;
    if (kind != "open" && kind != "close" && kind != "ioctl") continue;
    std::string rest;
    std::getline(fields, rest);
    requests.push_back(kind + rest);
  }
  return requests;
}

// The SHA-256 of the request lines, one per line, as the window's default
// run sent them before comparing first was added.
struct TEarlierWire {
  const char* Set;
  const char* Digest;
  std::size_t Requests;
};
constexpr TEarlierWire kEarlierWire[] = {
    {"standard-ci", "3421ee05dc4b1eff91fcd12bb9a1cc6c776776b2b845231ff78dbf4fc89d94e4", 125101},
    {"standard-cii", "cbf8737bbf39cbe554bc111faf796de3fef8516da4d7bf3880762ca66eb2e4c1", 170768},
    {"standard-ciii-rev16", "7fb3ed8de2df50b064c877611629daf074690b3ff34d4c8db1e1c506e0601d40", 247688},
};

std::string DigestOf(const std::vector<std::string>& lines, const fs::path& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
  }
  const test::TProgramRun sum = test::RunCommandLine("sha256sum < " + Quoted(scratch));
  EXPECT_EQ(sum.Status, 0) << sum.Output;
  return sum.Output.substr(0, 64);
}

// A row: the board set.
class ForcedWire : public testing::TestWithParam<std::string> {};

TEST_P(ForcedWire, TheConsoleUpdaterToldForceSendsWhatTheWindowsDefaultRunSends) {
  const std::string& set = GetParam();
  test::TTemporaryFolder folder("velmarin-forced-wire");
  fs::create_directories(folder.Path);
  const std::string common = " --simulate=" + set + " --virtual-time --board 0" +
                             " --steps flashdata,rpd,firmware,calibration";
  // The window reads back only when told; the console updater is told not to.
  const fs::path windowRecording = folder.Path / "window.vrec";
  const test::TProgramRun window = test::RunCommandLine(
      std::string("QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM + "' --unattended --simulate-dir=" +
      Quoted(folder.Path / "window boards") + common + " --record " + Quoted(windowRecording));
  ASSERT_EQ(window.Status, 0) << window.Output;
  const fs::path consoleRecording = folder.Path / "console.vrec";
  const test::TProgramRun console = test::RunCommandLine(
      std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --force --no-verify --simulate-dir=" +
      Quoted(folder.Path / "console boards") + common + " --record " + Quoted(consoleRecording));
  ASSERT_EQ(console.Status, 0) << console.Output;

  const std::vector<std::string> fromWindow = RequestLines(windowRecording);
  const std::vector<std::string> fromConsole = RequestLines(consoleRecording);
  ASSERT_GT(fromWindow.size(), 1000u) << "the window's run sent the board next to nothing";
  std::size_t same = 0;
  while (same < fromWindow.size() && same < fromConsole.size() && fromWindow[same] == fromConsole[same]) ++same;
  EXPECT_EQ(same, fromWindow.size()) << "the window's request " << same << ": "
                                     << (same < fromWindow.size() ? fromWindow[same].substr(0, 200) : "(none)")
                                     << "\nthe console's: "
                                     << (same < fromConsole.size() ? fromConsole[same].substr(0, 200) : "(none)");
  EXPECT_EQ(fromConsole.size(), fromWindow.size());

  for (const TEarlierWire& earlier : kEarlierWire) {
    if (set != earlier.Set) continue;
    EXPECT_EQ(fromConsole.size(), earlier.Requests);
    EXPECT_EQ(DigestOf(fromConsole, folder.Path / "requests.txt"), earlier.Digest)
        << "--force no longer sends the requests an update sent before";
  }

  // Untold, the console updater compares first: on a board that is to be
  // written, its requests are not the window's.
  const fs::path comparedRecording = folder.Path / "compared.vrec";
  const test::TProgramRun compared = test::RunCommandLine(
      std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --no-verify --simulate-dir=" +
      Quoted(folder.Path / "compared boards") + common + " --record " + Quoted(comparedRecording));
  ASSERT_EQ(compared.Status, 0) << compared.Output;
  EXPECT_NE(RequestLines(comparedRecording), fromWindow);
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, ForcedWire,
                         testing::Values("standard-ci", "standard-cii", "standard-ciii-rev16"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& letter : name) letter = letter == '-' ? '_' : letter;
                           return name;
                         });

}  // namespace
}  // namespace velmarin
