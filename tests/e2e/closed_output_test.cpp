// A run whose output is read by a program that stops reading (`| head -1`)
// goes on: its boards are updated, its report is written and its status is
// the run's own. Nothing is lost because a reader went away.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_bytes.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"
#include "support/report_json.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;

TEST(ClosedOutput, ARunWhoseReaderStopsReadingEndsWholeWithItsReport) {
  struct {
    const char* Name;
    std::string Program;
    const char* Options;
  } const cases[] = {
      {"console, board 0", std::string("'") + VELMARIN_CONSOLE_PROGRAM + "'", "--board 0"},
      {"console, every board", std::string("'") + VELMARIN_CONSOLE_PROGRAM + "'", "--board all"},
      {"console, in parallel", std::string("'") + VELMARIN_CONSOLE_PROGRAM + "'", "--board all --parallel"},
      {"window unattended", std::string("QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM + "' --unattended",
       "--board 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-closed-output");
    fs::create_directories(folder.Path);
    const fs::path report = folder.Path / "run.json";
    const fs::path status = folder.Path / "status";
    // The reader takes the first line and goes; the program's status is
    // kept apart from the pipe's.
    const test::TProgramRun run = test::RunCommandLine(
        "(" + c.Program + " --simulate=two --simulate-dir=" + Quoted(folder.Path / "boards") +
        " --virtual-time --steps flashdata " + c.Options + " --report " + Quoted(report) + " 2>&1; echo $? >" +
        Quoted(status) + ") | head -1");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(test::FileBytes(status), "0\n") << run.Output;
    ASSERT_TRUE(fs::exists(report)) << run.Output;
    EXPECT_EQ(test::ReadJson(report).value("result", ""), "ok") << test::FileBytes(report);
  }
}

}  // namespace
}  // namespace velmarin
