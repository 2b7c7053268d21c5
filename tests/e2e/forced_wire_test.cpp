// The console updater told --force writes every byte as the window's program
// does by default: on the same boards, with the same steps and the same
// read-back choice, both send the boards the same requests in the same order.
#include <gtest/gtest.h>

#include <filesystem>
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
