// Whether a run reads the configuration device back, as each program is
// told or chooses by itself, and what its report says the run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"
#include "support/report_json.h"
#include "support/rigs/board_memories.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Quoted;

std::string Program(bool window) {
  return std::string("QT_QPA_PLATFORM=offscreen '") + (window ? VELMARIN_PROGRAM : VELMARIN_CONSOLE_PROGRAM) + "'" +
         (window ? " --unattended" : "");
}

// The bytes of the configuration device's pages that hold anything.
std::uint64_t ProgrammedBytes(const std::vector<std::uint8_t>& epcs) {
  std::uint64_t bytes = 0;
  for (std::size_t page = 0; page + 256 <= epcs.size(); page += 256) {
    const bool erased = std::all_of(epcs.begin() + static_cast<std::ptrdiff_t>(page),
                                    epcs.begin() + static_cast<std::ptrdiff_t>(page + 256),
                                    [](std::uint8_t b) { return b == 0xFF; });
    bytes += erased ? 0 : 256;
  }
  return bytes;
}

struct TChoiceCase {
  const char* Name;
  bool Window;
  const char* Options;
  json Verify;  // each board's verify field, in the report and the pass log
  bool ReadBack;  // the log says "verified N bytes"
  bool ChangedEach;  // every board's "changed" is true (else each says true or false)
};

// The console updater reads back unless told --no-verify; the window's
// program only with --verify. The report and the pass log say which, and
// each board's run of a parallel update does as its parent was told.
TEST(ReadBackChoice, EachProgramReadsBackAsToldAndSaysSo) {
  const TChoiceCase cases[] = {
      {"console default", false, "--board all", "ok", true, true},
      {"console --verify", false, "--board all --verify", "ok", true, true},
      {"console --no-verify", false, "--board all --no-verify", "skipped", false, true},
      {"console without RPD", false, "--board all --steps flashdata", "not run", false, false},
      // Nothing could have been read back: there is nothing to skip.
      {"console --no-verify without RPD", false, "--board all --steps flashdata --no-verify", "not run", false, false},
      {"window default", true, "--board all", "not run", false, true},
      {"window --verify", true, "--board all --verify", "ok", true, true},
      {"window --no-verify", true, "--board all --no-verify", "skipped", false, true},
      {"console parallel default", false, "--board all --parallel", "ok", true, true},
      {"console parallel --no-verify", false, "--board all --parallel --no-verify", "skipped", false, true},
      {"window parallel default", true, "--board all --parallel", "skipped", false, true},
  };
  for (const TChoiceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-read-back-choice");
    fs::create_directories(folder.Path);
    const fs::path boards = folder.Path / "boards";
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    const test::TProgramRun run =
        test::RunCommandLine(Program(c.Window) + " --simulate=two --simulate-dir=" + Quoted(boards) +
                             " --virtual-time " + c.Options + " --report " + Quoted(report) + " --log " + Quoted(log));
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(test::Occurrences(run.Output, "   verified "), c.ReadBack ? 2u : 0u) << run.Output;
    const json written = test::ReadJson(report);
    ASSERT_EQ(written["boards"].size(), 2u) << run.Output;
    for (const json& board : written["boards"]) {
      EXPECT_EQ(board["verify"], c.Verify) << board.dump(1);
      EXPECT_TRUE(board["changed"].is_boolean()) << board.dump(1);
      if (c.ChangedEach) {
        EXPECT_EQ(board["changed"], true) << board.dump(1);
      }
    }
    const std::vector<json> entries = test::PassLogEntries(log);
    ASSERT_EQ(entries.size(), 2u);
    for (const json& entry : entries) EXPECT_EQ(entry["verify"], c.Verify) << entry.dump();
  }
}

// Compared first, an equal configuration device has been read whole: the
// read-back's line says so, and the report and the pass log say ok, while
// nothing is written.
TEST(ReadBackChoice, AnUpToDateDeviceReadWholeForTheCompareIsVerified) {
  test::TTemporaryFolder folder("velmarin-read-back-equal");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const std::string common = " --simulate=two --simulate-dir=" + Quoted(boards) + " --virtual-time --board all";
  ASSERT_EQ(test::RunCommandLine(Program(false) + common).Status, 0);
  const fs::path report = folder.Path / "again.json";
  const fs::path log = folder.Path / "again.log";
  const test::TProgramRun again =
      test::RunCommandLine(Program(false) + common + " --report " + Quoted(report) + " --log " + Quoted(log));
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_EQ(test::Occurrences(again.Output, "   verified "), 2u) << again.Output;
  const json written = test::ReadJson(report);
  ASSERT_EQ(written["boards"].size(), 2u) << written.dump(1);
  for (const json& board : written["boards"]) {
    EXPECT_EQ(board["verify"], "ok") << board.dump(1);
    EXPECT_EQ(board["changed"], false) << board.dump(1);
  }
  for (const json& entry : test::PassLogEntries(log)) EXPECT_EQ(entry["verify"], "ok") << entry.dump();
}

// A board the run never opened (no board at the place, none with the serial,
// a board file that cannot be read) was neither written nor read back, and
// its report and pass-log entry say so.
TEST(ReadBackChoice, ABoardNeverOpenedSaysNothingWrittenAndNothingReadBack) {
  struct {
    const char* Name;
    const char* Options;
  } const cases[] = {
      {"no board at the place", "--place 1-9"},
      {"no board with the serial", "--serial 9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-never-opened");
    fs::create_directories(folder.Path);
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    const test::TProgramRun run = test::RunCommandLine(
        Program(false) + " --simulate=two --simulate-dir=" + Quoted(folder.Path / "boards") + " --virtual-time " +
        c.Options + " --report " + Quoted(report) + " --log " + Quoted(log));
    EXPECT_EQ(run.Status, 1) << run.Output;
    const json boards = test::ReadJson(report)["boards"];
    ASSERT_EQ(boards.size(), 1u) << boards.dump(1);
    EXPECT_EQ(boards[0]["changed"], false) << boards.dump(1);
    EXPECT_EQ(boards[0]["verify"], "not run") << boards.dump(1);
    for (const json& entry : test::PassLogEntries(log)) EXPECT_EQ(entry["verify"], "not run") << entry.dump();
  }
}

TEST(ReadBackChoice, VerifyAndNoVerifyTogetherAreRefused) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "console");
    test::TTemporaryFolder folder("velmarin-read-back-both");
    const fs::path boards = folder.Path / "boards";
    const test::TProgramRun run = test::RunCommandLine(Program(window) + " --simulate-dir=" + Quoted(boards) +
                                                       " --virtual-time --board 0 --verify --no-verify");
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_EQ(run.Output, "velmarin-update: --verify and --no-verify do not go together: give one of them\n");
    EXPECT_FALSE(fs::exists(boards)) << "the board folder was made";
  }
}

// A fresh board's update wrote to it, and the report says how much: the RPD
// step the pages its configuration device now holds, the Flashdata step the
// EEPROM bytes it wrote; a step that wrote nothing says 0.
TEST(ReadBackChoice, TheReportSaysWhatEachStepWroteToTheBoard) {
  test::TTemporaryFolder folder("velmarin-bytes-written");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  const test::TProgramRun run =
      test::RunCommandLine(Program(false) + " --simulate=standard-cii --simulate-dir=" + Quoted(boards) +
                           " --virtual-time --board 0 --no-verify --report " + Quoted(report));
  ASSERT_EQ(run.Status, 0) << run.Output;
  const json board = test::ReadJson(report)["boards"][0];
  EXPECT_EQ(board["changed"], true) << board.dump(1);
  const test::TBoardMemories memories = test::LoadMemories(boards / "board0.vboard");
  ASSERT_FALSE(memories.Epcs.empty());
  bool rpd = false;
  for (const json& step : board["steps"]) {
    ASSERT_TRUE(step["bytes_written"].is_number_unsigned()) << step.dump();
    if (step["name"] == "RPD") {
      rpd = true;
      EXPECT_EQ(step["bytes_written"].get<std::uint64_t>(), ProgrammedBytes(memories.Epcs)) << step.dump();
      EXPECT_GT(step["bytes_written"].get<std::uint64_t>(), 0u);
    }
    if (step["name"] == "Flashdata") {
      EXPECT_GT(step["bytes_written"].get<std::uint64_t>(), 0u) << step.dump();
    }
  }
  EXPECT_TRUE(rpd) << board.dump(1);

  // A controller without firmware: its steps are refused, nothing written.
  const fs::path bare = folder.Path / "bare";
  const fs::path bareReport = folder.Path / "bare.json";
  const test::TProgramRun refused =
      test::RunCommandLine(Program(false) + " --simulate=bare --simulate-dir=" + Quoted(bare) +
                           " --virtual-time --board 0 --steps rpd --report " + Quoted(bareReport));
  EXPECT_EQ(refused.Status, 1) << refused.Output;
  const json bareBoard = test::ReadJson(bareReport)["boards"][0];
  EXPECT_EQ(bareBoard["changed"], false) << bareBoard.dump(1);
  ASSERT_FALSE(bareBoard["steps"].empty()) << bareBoard.dump(1);
  for (const json& step : bareBoard["steps"]) EXPECT_EQ(step["bytes_written"], 0) << step.dump();
}

}  // namespace
}  // namespace velmarin
