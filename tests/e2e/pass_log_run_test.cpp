// The pass log of whole runs: a line per board pass, appended run after run,
// from every board's own run of a parallel update, and a log that cannot be
// written refused before any board is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/file_bytes.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::PassLogEntries;

using test::Quoted;

// The files are joined by index and not in the order a directory lists them, so the strings taken
// before and after a set of runs can be compared directly. The names asked for are always board0
// to board3.
std::string FolderBytes(const fs::path& folder) {
  std::string bytes;
  for (int n = 0; n < 4; ++n) bytes += test::FileBytes(folder / ("board" + std::to_string(n) + ".vboard"));
  return bytes;
}

TEST(PassLogRun, EachPassOfEachRunIsAppended) {
  test::TTemporaryFolder folder("velmarin-log-run");
  fs::create_directories(folder.Path);
  const fs::path log = folder.Path / "passes.log";
  const test::TProgramRun first = test::RunProgram("--simulate --unattended --virtual-time --steps flashdata,rpd "
                                                   "--verify --log " + Quoted(log));
  ASSERT_EQ(first.Status, 0) << first.Output;
  // The console lines for scripts are as they were: no progress drawn.
  EXPECT_EQ(first.Output.find('\r'), std::string::npos);
  // The same log path again: a run that truncated the file on opening it would leave two entries
  // below, not three.
  const test::TProgramRun second =
      test::RunProgram("--simulate=two --unattended --virtual-time --board all --steps flashdata --log " + Quoted(log));
  ASSERT_EQ(second.Status, 0) << second.Output;

  const std::vector<json> entries = PassLogEntries(log);
  // One pass of the first run and two of the second, 1 + 2 = 3, in the order they were appended.
  ASSERT_EQ(entries.size(), 3u);
  // The entries are const, and reading a key of a const json value that is not an object throws,
  // so this is settled before any key is read.
  for (const json& entry : entries) ASSERT_TRUE(entry.is_object());
  const json& pass = entries[0];
  EXPECT_EQ(pass["place"], "1-1");
  EXPECT_EQ(pass["result"], "ok");
  EXPECT_EQ(pass["verify"], "ok");
  EXPECT_TRUE(pass["ident"].is_string());
  // The serial is the last group of the 20-character ident: in 2008-Q4S-1034-3-0388 the groups
  // before it take positions 0 to 15, and substr(16, 4) gives 0388.
  EXPECT_EQ(pass["serial_number"], pass["ident"].get<std::string>().substr(16, 4));
  EXPECT_TRUE(pass["fpga_image_written"].is_string()) << pass.dump();
  // A CRC-32 written in hexadecimal, four bits to a digit: 32 / 4 = 8 characters, so leading zeros
  // have to be kept.
  EXPECT_EQ(pass["fpga_image_crc32"].get<std::string>().size(), 8u);
  // Two steps were asked for and four are logged, because flashdata brings its two settings steps
  // with it; RPD still comes second.
  ASSERT_EQ(pass["steps"].size(), 4u) << pass.dump();
  EXPECT_EQ(pass["steps"][1]["name"], "RPD");
  EXPECT_EQ(pass["program"], "velmarin-update 1.10.07.48");
  EXPECT_TRUE(pass["host"].is_string());
  // Compared as text, which follows time only while both stamps share one fixed-width layout with
  // the largest unit first. Equal stamps pass.
  EXPECT_LE(pass["started"].get<std::string>(), pass["ended"].get<std::string>());
  // "Update all devices": a line per board, each at its place, no read-back asked for.
  EXPECT_EQ(entries[1]["place"], "1-1");
  EXPECT_EQ(entries[2]["place"], "1-2");
  EXPECT_EQ(entries[1]["verify"], "not run");
  EXPECT_EQ(entries[2]["verify"], "not run");
  // This run had no rpd step, so the key is there with null, where the first run's pass has a
  // string.
  EXPECT_TRUE(entries[2]["fpga_image_written"].is_null());
}

TEST(PassLogRun, AFailedPassIsLoggedAsFailedAndTheStatusAgrees) {
  test::TTemporaryFolder folder("velmarin-log-failed");
  fs::create_directories(folder.Path);
  const fs::path log = folder.Path / "passes.log";
  const test::TProgramRun run =
      test::RunProgram("--simulate=unknown-ident --unattended --virtual-time --log " + Quoted(log));
  // Not an ASSERT, so the log is still examined when the status is wrong.
  EXPECT_EQ(run.Status, 1) << run.Output;
  const std::vector<json> entries = PassLogEntries(log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["result"], "failed");
}

TEST(PassLogRun, EveryBoardOfAParallelRunIsLogged) {
  test::TTemporaryFolder folder("velmarin-log-parallel");
  fs::create_directories(folder.Path);
  const fs::path log = folder.Path / "passes.log";
  const test::TProgramRun run =
      test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(folder.Path / "boards") +
                       " --unattended --virtual-time --board all --parallel --steps flashdata --log " + Quoted(log));
  ASSERT_EQ(run.Status, 0) << run.Output;
  std::vector<std::string> places;
  for (const json& entry : PassLogEntries(log)) places.push_back(entry["place"]);
  // Parallel runs may append in any order, so the places are sorted first. A vector keeps
  // duplicates: a board logged twice fails here, where a set would hide it.
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<std::string>{"1-1", "1-2", "1-3", "1-4"}));
}

// The log and the report name each board alike: under the index --list
// gives it, whether the places ran one after the other or each in a run of
// its own.
TEST(PassLogRun, TheLogNamesEachBoardAsTheReportDoes) {
  // The places are given out of rack order, or each has a run of its own. An index counted from
  // the passes made would call 1-3 board 0 in the first case, and every board 0 in a parallel one.
  for (const char* how : {"--place 1-3 --place 1-2", "--board all --parallel", "--place 1-4 --place 1-1 --parallel"}) {
    SCOPED_TRACE(how);
    test::TTemporaryFolder folder("velmarin-log-index");
    fs::create_directories(folder.Path);
    const fs::path log = folder.Path / "passes.log";
    const fs::path report = folder.Path / "run.json";
    const test::TProgramRun run =
        test::RunProgram(std::string("--simulate=rack --unattended --virtual-time --steps flashdata ") + how +
                         " --log " + Quoted(log) + " --report " + Quoted(report));
    EXPECT_EQ(run.Status, 0) << run.Output;
    std::ifstream in(report);
    // With exceptions off, a missing or broken report parses to a discarded value, which the next
    // line turns into a plain test failure.
    const json written = json::parse(in, nullptr, false);
    ASSERT_TRUE(written.is_object()) << run.Output;
    const std::vector<json> entries = PassLogEntries(log);
    // Equal sizes, together with exactly one entry found for each board of the report, leave no
    // room for an extra line in the log.
    ASSERT_EQ(entries.size(), written["boards"].size());
    for (const json& board : written["boards"]) {
      ASSERT_TRUE(board["index"].is_number()) << board.dump();
      std::size_t found = 0;
      for (const json& entry : entries) {
        // Matched by place and not by position, since the log of a parallel run need not follow
        // the report's order.
        if (entry["place"] != board["place"]) continue;
        EXPECT_EQ(entry["index"], board["index"]) << board["place"];
        ++found;
      }
      EXPECT_EQ(found, 1u) << board["place"];
    }
  }
}

TEST(PassLogRun, ALogThatCannotBeWrittenIsRefusedBeforeAnyBoardIsTouched) {
  test::TTemporaryFolder folder("velmarin-log-refused");
  fs::create_directories(folder.Path / "a-folder");
  const fs::path boards = folder.Path / "boards";
  // A good run first, so that the folder holds real board files for the refused runs to leave
  // alone.
  ASSERT_EQ(test::RunProgram("--simulate-dir=" + Quoted(boards) + " --unattended --virtual-time --steps flashdata")
                .Status,
            0);
  const std::string before = FolderBytes(boards);
  const fs::path report = folder.Path / "run.json";
  // A named pipe nobody reads would hold the open for ever; a file made
  // read-only on purpose stays so, for root too.
  ASSERT_EQ(mkfifo((folder.Path / "a-pipe").c_str(), 0644), 0);
  // The temporary stream creates the file and closes it at the end of the statement; this has to
  // come before the write permission is taken away.
  std::ofstream(folder.Path / "read-only.log") << "";
  fs::permissions(folder.Path / "read-only.log", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct {
    std::string Options;
    // A part of the output to look for, not the whole of it: the cases of the folder and of the
    // missing parent check only the opening words, not the cause given after them.
    std::string Says;
  } const cases[] = {
      {"--log " + Quoted(folder.Path / "a-pipe"), "cannot write the log " + (folder.Path / "a-pipe").string() + ": not a plain file"},
      {"--log " + Quoted(folder.Path / "read-only.log"), "cannot write the log " + (folder.Path / "read-only.log").string() + ": it is read-only"},
      {"--log " + Quoted(folder.Path / "a-folder"), "cannot write the log"},
      {"--log " + Quoted(folder.Path / "missing" / "passes.log"), "cannot write the log"},
      {"--log " + Quoted(report) + " --report " + Quoted(report), "--log and --report name the same file"},
      {"--log " + Quoted(folder.Path / "passes.log") + " --list", "it takes no --log"},
      {"--report " + Quoted(report) + " --list", "it takes no --report"},
  };
  for (const auto& c : cases) {
    const test::TProgramRun run = test::RunProgram("--simulate-dir=" + Quoted(boards) +
                                                   " --unattended --virtual-time " + c.Options);
    // Status 2 is a refused command line, as distinct from 1, a run whose pass failed.
    EXPECT_EQ(run.Status, 2) << c.Options << "\n" << run.Output;
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
    // A refusal that came only after a board was opened would have the right status and message,
    // and be caught here.
    EXPECT_EQ(run.Output.find("Opening board"), std::string::npos) << run.Output;
  }
  // The window's program without --unattended takes no log either.
  const test::TProgramRun window = test::RunProgram("--simulate --log " + Quoted(folder.Path / "passes.log"));
  EXPECT_EQ(window.Status, 2);
  EXPECT_NE(window.Output.find("--log works only with --unattended"), std::string::npos) << window.Output;
  // Compared once after all the refused runs, so a difference does not tell which of them wrote to
  // a board.
  EXPECT_EQ(FolderBytes(boards), before);
  // The report's path was named in two of the cases, once as the log too; a refused run must not
  // leave even an empty file there.
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace velmarin
