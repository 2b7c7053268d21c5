// Every run whose options were accepted ends with a report that agrees with
// its exit status, whichever way it ends, and names every board it was asked
// for with the index and place --list gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/rigs/board_memories.h"
#include "support/programs/program_run.h"
#include "support/report_json.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::ReadJson;

using test::Quoted;

// Each board of a set by its place: its index on the bus, as --list gives it.
std::map<std::string, json> ListedIndexes(const std::string& set) {
  const test::TProgramRun list = test::RunProgram("--simulate=" + set + " --list --json");
  EXPECT_EQ(list.Status, 0) << list.Output;
  std::map<std::string, json> indexes;
  const json boards = json::parse(list.Output, nullptr, false);
  if (boards.is_array()) {
    for (const json& board : boards) indexes[board["place"].get<std::string>()] = board["index"];
  }
  return indexes;
}

struct TAgreementCase {
  std::string Set;
  bool Parallel;
  bool Places;  // the places 1-2 and 1-9 (never a board) instead of --board all
  bool Verify;
};

std::string CaseName(const testing::TestParamInfo<TAgreementCase>& info) {
  const TAgreementCase& c = info.param;
  return c.Set + (c.Parallel ? "Parallel" : "Sequential") + (c.Places ? "Places" : "AllBoards") +
         (c.Verify ? "Verified" : "");
}

class RunAgreement : public testing::TestWithParam<TAgreementCase> {};

TEST_P(RunAgreement, StatusReportSummaryAndBoardsAgree) {
  const TAgreementCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-agreement");
  const fs::path boards = folder.Path / "boards";
  const fs::path untouched = folder.Path / "untouched";
  const fs::path report = folder.Path / "run.json";
  fs::create_directories(folder.Path);
  // The set as it starts: a run that finds no board writes the new folder.
  test::RunProgram("--simulate=" + c.Set + " --simulate-dir=" + Quoted(untouched) + " --unattended --place 9-9");
  fs::copy(untouched, boards);
  // An earlier report that said "ok" must not outlive this run.
  std::ofstream(report) << R"({"result": "ok"})";

  const std::vector<std::string> asked = c.Places ? std::vector<std::string>{"1-2", "1-9"} : std::vector<std::string>{};
  std::string command = "--simulate=" + c.Set + " --simulate-dir=" + Quoted(boards) + " --virtual-time --unattended";
  command += c.Places ? " --place 1-2 --place 1-9" : " --board all";
  if (c.Parallel) command += " --parallel";
  command += c.Verify ? " --steps rpd --verify" : " --steps flashdata";
  command += " --report " + Quoted(report);
  const test::TProgramRun run = test::RunProgram(command);
  const json written = ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << run.Output;
  ASSERT_TRUE(written.contains("boards")) << "the earlier report was replaced: " << written.dump();

  // Exit status 0 exactly when the report says "ok" and the run names no failure.
  const bool failureSaid = c.Parallel ? run.Output.find(" failed (") != std::string::npos ||
                                            run.Output.find(" not started (") != std::string::npos ||
                                            run.Output.find(" 0 updated") != std::string::npos ||
                                            run.Output.find("no board found to update") != std::string::npos
                                      : run.Printed("During the update process an error has occured!") ||
                                            run.Printed("velmarin-update: no board at place ") ||
                                            run.Printed("no board found to update");
  EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Output;
  EXPECT_EQ(run.Status == 0, written["result"] == "ok") << run.Output << written.dump(1);
  EXPECT_EQ(run.Status == 0, !failureSaid) << run.Output;

  // Every board asked for is in the report with its index and place.
  const std::map<std::string, json> listed = ListedIndexes(c.Set);
  std::vector<std::string> expected = asked;
  if (!c.Places) {
    for (const auto& [place, index] : listed) expected.push_back(place);
  }
  std::map<std::string, json> reported;
  for (const json& board : written["boards"]) {
    ASSERT_TRUE(board["place"].is_string()) << board.dump(1);
    reported[board["place"].get<std::string>()] = board;
  }
  EXPECT_EQ(reported.size(), written["boards"].size()) << "each board once: " << written.dump(1);
  for (const std::string& place : expected) {
    ASSERT_TRUE(reported.contains(place)) << place << " missing: " << written.dump(1);
    const json& board = reported[place];
    const auto found = listed.find(place);
    EXPECT_EQ(board["index"], found == listed.end() ? json(nullptr) : found->second) << place;
    if (found == listed.end()) {
      EXPECT_EQ(board["result"], "failed") << place;
    }
  }
  EXPECT_EQ(reported.size(), expected.size()) << written.dump(1);

  // The board files change only for the boards that were updated.
  for (const auto& entry : fs::directory_iterator(untouched)) {
    const std::string file = entry.path().filename().string();
    const std::size_t index = std::stoul(file.substr(5));
    bool updated = false;
    for (const auto& [place, board] : reported) {
      updated = updated || (board["index"] == index && board["result"] == "ok");
    }
    if (updated) continue;
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories(entry.path())) << file << " changed";
  }
}

std::vector<TAgreementCase> AgreementCases() {
  std::vector<TAgreementCase> cases;
  for (const char* set : {"none", "two", "mixed", "rack"}) {
    for (const bool parallel : {false, true}) {
      for (const bool places : {false, true}) {
        for (const bool verify : {false, true}) cases.push_back({set, parallel, places, verify});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, RunAgreement, testing::ValuesIn(AgreementCases()), CaseName);

// Ways out of a run before or without its boards: each still replaces an
// earlier report with one that says what happened and agrees with the status.
struct TExitPathCase {
  const char* Name;
  const char* Options;  // {boards}: the board folder
  int Status;
  const char* Said;  // a line the report's log holds
};

class ExitPathReport : public testing::TestWithParam<TExitPathCase> {};

TEST_P(ExitPathReport, ReplacesAnEarlierReport) {
  const TExitPathCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-exit-path");
  fs::create_directories(folder.Path / "bad");
  std::ofstream(folder.Path / "bad" / "board0.vboard") << "not a board";
  const fs::path report = folder.Path / "run.json";
  std::ofstream(report) << R"({"result": "ok"})";
  std::string options = c.Options;
  if (const std::size_t at = options.find("{boards}"); at != std::string::npos) {
    options.replace(at, 8, Quoted(folder.Path / "bad"));
  }
  const test::TProgramRun run =
      test::RunProgram(options + " --unattended --virtual-time --report " + Quoted(report));
  EXPECT_EQ(run.Status, c.Status) << run.Output;
  const json written = ReadJson(report);
  ASSERT_TRUE(written.contains("log")) << written.dump();
  EXPECT_EQ(written["result"], "failed");
  bool said = false;
  for (const json& line : written["log"]) said = said || line.get<std::string>().find(c.Said) != std::string::npos;
  EXPECT_TRUE(said) << written.dump(1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExitPathReport,
    testing::Values(
        TExitPathCase{"ParallelWithoutBoards", "--simulate=none --board all --parallel", 1, "no board found to update"},
        TExitPathCase{"SequentialWithoutBoards", "--simulate=none --board all", 1, "no board found to update"},
        TExitPathCase{"AbsentPlace", "--simulate=two --place 1-9", 1, "no board at place 1-9"},
        TExitPathCase{"BadBoardFolder", "--simulate-dir={boards} --board all", 2, "is not a virtual board file"},
        TExitPathCase{"BadBoardFolderInParallel", "--simulate-dir={boards} --board all --parallel", 2,
                      "is not a virtual board file"}),
    [](const testing::TestParamInfo<TExitPathCase>& info) { return info.param.Name; });

// A place without a board in a run one board after the other: status 1, and
// the report says so and names it, as a parallel run's does.
TEST(PlaceRunReport, AnAbsentPlaceIsAFailedBoardInTheReport) {
  test::TTemporaryFolder folder("velmarin-absent-place");
  fs::create_directories(folder.Path);
  const fs::path report = folder.Path / "run.json";
  const test::TProgramRun run = test::RunProgram("--simulate=two --virtual-time --unattended --place 1-2 --place 1-9 "
                                                 "--steps flashdata --report " + Quoted(report));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_TRUE(run.Printed("velmarin-update: no board at place 1-9")) << run.Output;
  const json written = ReadJson(report);
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 2u) << written.dump(1);
  EXPECT_EQ(written["boards"][0]["place"], "1-2");
  EXPECT_EQ(written["boards"][0]["index"], 1);
  EXPECT_EQ(written["boards"][0]["result"], "ok");
  EXPECT_EQ(written["boards"][1]["place"], "1-9");
  EXPECT_TRUE(written["boards"][1]["index"].is_null());
  EXPECT_EQ(written["boards"][1]["result"], "failed");
}

// Places a run needs that are missing or unset: the parallel run needs no
// temporary folder, and no run ends without its boards and its report.
struct TEnvironmentCase {
  const char* Name;
  const char* Environment;  // {missing}: a folder that does not exist
  const char* Run;
};

class MissingPlaces : public testing::TestWithParam<TEnvironmentCase> {};

TEST_P(MissingPlaces, TheRunEndsAsWithThem) {
  const TEnvironmentCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-missing-places");
  fs::create_directories(folder.Path);
  const fs::path report = folder.Path / "run.json";
  std::string environment = c.Environment;
  if (const std::size_t at = environment.find("{missing}"); at != std::string::npos) {
    environment.replace(at, 9, Quoted(folder.Path / "no-such-folder"));
  }
  const test::TProgramRun run = test::RunCommandLine(environment + " QT_QPA_PLATFORM=offscreen '" + VELMARIN_PROGRAM +
                                                     "' --simulate=two --virtual-time --unattended --steps flashdata " +
                                                     c.Run + " --report " + Quoted(report));
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(ReadJson(report)["result"], "ok") << run.Output;
  EXPECT_FALSE(fs::exists(folder.Path / "no-such-folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Environment, MissingPlaces,
    testing::Values(TEnvironmentCase{"TemporaryFolderMissingInParallel", "TMPDIR={missing}", "--board all --parallel"},
                    TEnvironmentCase{"TemporaryFolderMissing", "TMPDIR={missing}", "--board all"},
                    TEnvironmentCase{"HomeUnsetInParallel", "env -u HOME", "--board all --parallel"},
                    TEnvironmentCase{"RuntimeFolderMissingInParallel", "XDG_RUNTIME_DIR={missing}",
                                     "--board all --parallel"}),
    [](const testing::TestParamInfo<TEnvironmentCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
