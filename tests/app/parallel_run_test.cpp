// Boards updated at once, each by a run of its own: a run that crashes harms
// no other, and the one report still names its board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "modes/parallel_run.h"
#include "support/programs/stand_in_program.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// A stand-in for the program: it says what it was given, reports its board
// to its parent on the child channel, and at place 1-2 dies by a signal in
// the middle of its run.
constexpr const char* kStandIn = R"(#!/bin/sh
for a in "$@"; do
  case "$a" in --place=*) place=${a#--place=} ;; esac
done
say() { printf '{"format":1,"event":"said","line":"%s"}\n' "$1"; }
say "given: $*"
say "working"
if [ "$place" = "1-2" ]; then kill -9 $$; fi
say "Update successfully ended"
printf '{"format":1,"event":"run-ended","status":0,"report":{"format":1,"boards":[{"index":0,"place":"%s","result":"ok"}]}}\n' "$place"
)";

TEST(ParallelRun, ARunThatCrashesHarmsNoOtherAndKeepsItsBoardInTheReport) {
  test::TTemporaryFolder folder("velmarin-parallel-crash");
  const fs::path program = test::WriteStandIn(folder.Path, kStandIn);
  TProgramOptions options = ParseProgramOptions(
      {"--simulate=rack", "--place=1-1", "--place=1-2", "--place=1-3", "--parallel", "--steps=flashdata",
       "--report=" + (folder.Path / "run.json").string()},
      TProgramKind::Console);
  ASSERT_EQ(options.Error, "");
  std::ostringstream out;
  TParallelReport gathered;
  const int status = RunPlacesInParallel(options, program.string(), options.Places, out, nullptr, {4, 7, -1}, &gathered);
  EXPECT_EQ(status, 1);
  const std::string text = out.str();
  EXPECT_TRUE(text.ends_with("3 boards: 2 updated, 1 failed (1-2)\n")) << text;
  EXPECT_NE(text.find("[1-1] given: --unattended --simulate=rack --steps=flashdata --place=1-1 --child-channel "
                      "--list-index=4\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\"report\""), std::string::npos) << "the runs' reports are not printed: " << text;
  EXPECT_NE(text.find("[1-3] Update successfully ended\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[1-2] the run at 1-2 ended without its result: it crashed or was killed\n"), std::string::npos)
      << text;

  const nlohmann::json report = gathered.Value(status, {});
  EXPECT_EQ(report["result"], "failed");
  ASSERT_EQ(report["boards"].size(), 3u);
  EXPECT_EQ(report["boards"][0]["place"], "1-1");
  EXPECT_EQ(report["boards"][0]["result"], "ok");
  // Each board has its index on the bus, not the index its own run gave it.
  EXPECT_EQ(report["boards"][0]["index"], 4);
  EXPECT_EQ(report["boards"][1]["index"], 7);
  EXPECT_TRUE(report["boards"][2]["index"].is_null());
  EXPECT_EQ(report["boards"][1]["place"], "1-2");
  EXPECT_EQ(report["boards"][1]["result"], "failed");
  EXPECT_EQ(report["boards"][1]["log"].back(), "the run at 1-2 ended without its result: it crashed or was killed");
  EXPECT_EQ(report["log"].back(), "3 boards: 2 updated, 1 failed (1-2)");
  // The runs made no files: nothing is left behind whatever ends this program.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1);
}

TEST(ParallelRun, AProgramThatCannotStartIsAFailedBoard) {
  TProgramOptions options = ParseProgramOptions({"--place=1-1", "--parallel"}, TProgramKind::Console);
  std::ostringstream out;
  EXPECT_EQ(RunPlacesInParallel(options, "/nonexistent/velmarin-update-cli", options.Places, out), 1);
  EXPECT_NE(out.str().find("[1-1] cannot start /nonexistent/velmarin-update-cli"), std::string::npos) << out.str();
  EXPECT_TRUE(out.str().ends_with("1 board: 0 updated, 1 failed (1-1)\n")) << out.str();
}

// A board's run that updated its board and then could not write its pass
// log fails for that, not for a board: the parallel run says so.
TEST(ParallelRun, ARunThatFailedOnlyForItsLogGivesThatReason) {
  test::TTemporaryFolder folder("velmarin-parallel-log");
  const fs::path program = test::WriteStandIn(folder.Path, R"(#!/bin/sh
printf '{"format":1,"event":"run-ended","status":1,"report":{"format":1,"reason":"the log L could not be written","reason_code":"log-not-written","boards":[{"index":0,"result":"ok"}]}}\n'
exit 1
)");
  TProgramOptions options =
      ParseProgramOptions({"--simulate=rack", "--place=1-1", "--place=1-2", "--parallel"}, TProgramKind::Console);
  ASSERT_EQ(options.Error, "");
  std::ostringstream out;
  TParallelReport gathered;
  EXPECT_EQ(RunPlacesInParallel(options, program.string(), options.Places, out, nullptr, {}, &gathered), 1);
  const nlohmann::json report = gathered.Value(1, {});
  EXPECT_EQ(report["reason_code"], "log-not-written") << report.dump(1);
  EXPECT_EQ(report["reason"], "the log L could not be written");
  EXPECT_EQ(report["boards"][0]["result"], "ok");
  // The board counts as updated; the log's fault is said beside it.
  EXPECT_TRUE(out.str().ends_with("2 boards: 2 updated; the pass log was not written for 2\n")) << out.str();
}

}  // namespace
}  // namespace velmarin
