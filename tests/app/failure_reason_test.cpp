// Every way a board's pass fails has one reason, a code and a sentence, and
// every output says the same: the report's board and run, the pass log, the
// station's line and the closing message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console/console_window.h"
#include "modes/parallel_run.h"
#include "modes/unattended_run.h"
#include "outputs/station_view.h"
#include "platform/process/stop_request.h"
#include "program/program_options.h"
#include "run/device_setup.h"
#include "sim/sets/board_sets.h"
#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/rigs/ready_setup.h"
#include "support/rigs/sim_rig.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::TReadySetup;

struct TFailureCase {
  const char* Name;
  const char* Set;
  const char* CommandLine;
  int DeviceType;  // the answer to the unknown-device question
  std::function<void(test::TSimRig&)> Arrange;
  // Acts on the board as the run goes (at a log line).
  std::function<void(test::TSimRig&, const std::string& line)> AtLine;
  bool StopFirst;  // the stop is asked for before the run
  const char* Code;
  const char* Sentence;
  bool PassLogged;  // a pass began, so the pass log has its line
};

TEST(FailureReason, EveryOutputGivesTheSameReasonForEachWayAPassFails) {
  const TFailureCase cases[] = {
      {"power cut", "standard-cii", "--board 0 --steps flashdata,rpd", 0,
       [](test::TSimRig& rig) { rig.Bus.Boards()[0]->Faults.PowerCutAtRequest = 5000; }, nullptr, false,
       "board-lost", "the board was lost during the step", true},
      {"refused request", "standard-ciii-rev16", "--board 0 --steps flashdata,rpd", 0,
       [](test::TSimRig& rig) { rig.Bus.Boards()[0]->Faults.Refusals.push_back({0, 87, 5000, -1}); }, nullptr, false,
       "board-refused", nullptr, true},
      {"board lost", "standard-ci", "--board 0 --steps flashdata,rpd", 0, nullptr,
       [](test::TSimRig& rig, const std::string& line) {
         if (line == "*** Update RPD ***") rig.Bus.Unplug(rig.Bus.Boards()[0]->Name());
       },
       false, "board-lost", "the board could not be opened for the step, not even after reconnecting it", true},
      {"held board", "standard-cii", "--place 1-1 --steps flashdata", 0,
       [](test::TSimRig& rig) { rig.Bus.Boards()[0]->Faults.HeldElsewhereUntilNs = ~std::uint64_t{0}; }, nullptr,
       false, "held-by-another-program", "the board at place 1-1 is held by another program (32)", false},
      {"unidentified board", "standard-ciii-rev16", "--board 0 --steps flashdata", 0,
       [](test::TSimRig& rig) { rig.Bus.Boards()[0]->Faults.Refusals.push_back({0, 121, 0, -1}); }, nullptr, false,
       "board-unidentified", "the board at place 1-1 could not be identified: its ident could not be read (121)", true},
      {"no board type", "unknown-ident", "--board 0 --steps rpd", 0, nullptr, nullptr, false, "no-board-type",
       "no board type was chosen, nothing written", true},
      {"verify difference", "standard-cii", "--board 0 --steps rpd --verify", 0,
       [](test::TSimRig& rig) { rig.Bus.Boards()[0]->Epcs.CorruptAfterProgramming = 0x100; }, nullptr, false,
       "verify-differs", nullptr, true},
      {"stop", "standard-cii", "--board 0 --steps flashdata", 0, nullptr, nullptr, true, "stopped",
       "not started: the run was stopped", false},
      {"absent place", "standard-cii", "--place 1-3 --steps flashdata", 0, nullptr, nullptr, false,
       "no-board-at-place", "no board at place 1-3", false},
      {"bare controller", "bare", "--board 0 --steps flashdata", 0, nullptr, nullptr, false, "no-firmware-yet",
       "the controller has no firmware yet: update the firmware alone first", true},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTemporaryFolder folder("velmarin-failure-reason");
    fs::create_directories(folder.Path);
    const fs::path log = folder.Path / "passes.log";
    test::TSimRig rig;
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet(c.Set));
    if (c.Arrange) c.Arrange(rig);
    std::vector<std::string> arguments{"--log=" + log.string()};
    std::istringstream words(c.CommandLine);
    for (std::string word; words >> word;) arguments.push_back(word);
    const TProgramOptions options = ParseProgramOptions(arguments, TProgramKind::Console);
    ASSERT_EQ(options.Error, "");
    std::ostringstream out, errors;
    TConsoleWindow console(out, ChosenSteps(options), options.Board, c.DeviceType);
    TUnattendedRun run(rig.Link, console, options, nullptr);
    const auto atLine = MakeObserver([&](const TRunEvent& event) {
      const auto* line = std::get_if<run_event::TLogLine>(&event);
      if (line != nullptr && c.AtLine) c.AtLine(rig, line->Line);
    });
    run.Engine().Subscribe(*atLine);
    TStopRequest stop;
    if (c.StopFirst) stop.Request();
    run.Engine().StopWhen(&stop);
    TReadySetup setup;
    run.ScanBoards(setup);
    const int status = run.Run(errors);
    EXPECT_EQ(status, 1) << out.str() << errors.str();

    // The report: the failed board and the run.
    const json report = run.Report(status, {});
    ASSERT_EQ(report["boards"].size(), 1u) << report.dump(1);
    const json& board = report["boards"][0];
    EXPECT_NE(board["result"], "ok");
    EXPECT_EQ(board["reason_code"], c.Code) << report.dump(1);
    ASSERT_TRUE(board["reason"].is_string()) << report.dump(1);
    const std::string sentence = board["reason"];
    if (c.Sentence != nullptr) {
      EXPECT_EQ(sentence, c.Sentence);
    } else {
      EXPECT_FALSE(sentence.empty());
    }
    EXPECT_EQ(report["reason_code"], c.Code);
    EXPECT_EQ(report["reason"], sentence);
    // A failed step carries it too.
    for (const json& step : board["steps"]) {
      if (step["result"] == "failed") {
        EXPECT_EQ(step["reason_code"], c.Code) << step.dump();
      }
    }

    // The pass log.
    const std::vector<json> logged = test::PassLogEntries(log);
    if (c.PassLogged) {
      ASSERT_EQ(logged.size(), 1u);
      const json& entry = logged[0];
      EXPECT_EQ(entry["result"], "failed");
      EXPECT_EQ(entry["reason_code"], c.Code);
      EXPECT_EQ(entry["reason"], sentence);
    }

    // The station's line, from the report its run hands it.
    TPlaceOutcome outcome;
    outcome.Place = "1-1";
    outcome.Status = status;
    outcome.Report = report;
    EXPECT_EQ(FailureOf(outcome).Sentence, sentence);
    EXPECT_EQ(ReasonCodeText(FailureOf(outcome).Code), std::string(c.Code));
    TPlaceStatus place;
    place.Place = "1-1";
    place.State = TPlaceState::Failed;
    place.Reason = FailureOf(outcome).Sentence;
    EXPECT_NE(StationLine(place, 0).find(sentence), std::string::npos) << StationLine(place, 0);

    // A pass that never began (its board held or absent, a stop first) has
    // no update to close: its reason is said once, and no error message.
    if (!c.PassLogged) {
      EXPECT_EQ(test::Occurrences(out.str() + errors.str(), sentence), 1u) << out.str() << errors.str();
      EXPECT_EQ(out.str().find("During the update process an error has occured!"), std::string::npos) << out.str();
    }

    // The closing message, when the run got as far as one: its own text,
    // the reason beneath.
    if (out.str().find("During the update process an error has occured!") != std::string::npos) {
      EXPECT_NE(out.str().find("During the update process an error has occured!\n\n" + sentence + "\n"),
                std::string::npos)
          << out.str();
    }
  }
}

TEST(FailureReason, EveryCodeIsListedWhereUsersLookItUp) {
  const std::string page = test::FileBytes(fs::path(VELMARIN_SOURCE_DIR) / "docs" / "reports.md");
  ASSERT_FALSE(page.empty());
  for (const TReasonCode code : ReasonCodes()) {
    const std::string text = ReasonCodeText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(ReasonCodeFromText(text), code) << text;
    EXPECT_NE(page.find("| `" + text + "` |"), std::string::npos) << text << " is not in docs/reports.md";
  }
}

}  // namespace
}  // namespace velmarin
