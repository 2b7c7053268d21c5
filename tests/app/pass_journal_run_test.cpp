// The pass log in the system journal within the program: a journal gone in
// the middle of a run is a log fault beside boards that were updated, and a
// board's run that crashed gets its entry from the parallel run, as it gets
// its line in a file. The journal is a stand-in on the journal's socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "console/console_window.h"
#include "modes/parallel_run.h"
#include "modes/unattended_run.h"
#include "sim/sets/board_sets.h"
#include "support/journal/private_journal_fixture.h"
#include "support/programs/stand_in_program.h"
#include "support/rigs/ready_setup.h"
#include "support/rigs/sim_rig.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::FieldOf;
using PassJournalRun = test::TPrivateJournalTest;

TEST_F(PassJournalRun, AJournalGoneMidRunIsALogFaultAndTheBoardsStayUpdated) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("two"));
  const TProgramOptions options =
      ParseProgramOptions({"--board=all", "--steps=flashdata", "--log=journal"}, TProgramKind::Console);
  ASSERT_EQ(options.Error, "");
  std::ostringstream out, errors;
  TConsoleWindow console(out, ChosenSteps(options), options.Board, 0);
  TUnattendedRun run(rig.Link, console, options, nullptr);
  // The journal goes away once the first pass is in it.
  std::vector<test::TJournalEntry> first;
  const auto closing = MakeObserver([&](const TRunEvent& event) {
    if (!std::holds_alternative<run_event::TPassEnded>(event) || !first.empty()) return;
    first = Journal->Take();
    Journal->Close();
  });
  run.Engine().Subscribe(*closing);
  test::TReadySetup setup;
  run.ScanBoards(setup);
  const int status = run.Run(errors);

  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(FieldOf(first[0], "VELMARIN_PLACE"), "1-1");
  EXPECT_EQ(FieldOf(first[0], "VELMARIN_RESULT"), "ok");
  // The second pass found no journal: the run fails for its log, said once,
  // and its boards are as their results say.
  EXPECT_EQ(status, 1) << out.str() << errors.str();
  EXPECT_EQ(errors.str(), "velmarin-update: the log journal could not be written: no system journal on this machine\n");
  const nlohmann::json report = run.Report(status, {});
  EXPECT_EQ(report["reason_code"], "log-not-written") << report.dump(1);
  ASSERT_EQ(report["boards"].size(), 2u) << report.dump(1);
  for (const nlohmann::json& board : report["boards"]) EXPECT_EQ(board["result"], "ok") << board.dump(1);
}

// A board's run that names its board and dies: the parallel run writes its
// entry, found by its serial number; with the journal gone, it says so.
TEST_F(PassJournalRun, ARunThatCrashedGetsItsEntryFromTheParallelRun) {
  test::TTemporaryFolder folder("velmarin-journal-crash");
  const fs::path program = test::WriteStandIn(folder.Path, R"(#!/bin/sh
for a in "$@"; do
  case "$a" in --place=*) place=${a#--place=} ;; esac
done
printf '{"format":1,"event":"pass-begun","board":{"place":"%s","ident":"2013-Q4V-1034-1-0012","serial_number":"0012","family":"Velmarin PCM"}}\n' "$place"
if [ "$place" = "1-2" ]; then kill -9 $$; fi
printf '{"format":1,"event":"run-ended","status":0,"report":{"format":1,"boards":[{"index":0,"place":"%s","result":"ok"}]}}\n' "$place"
)");
  for (const bool journalThere : {true, false}) {
    SCOPED_TRACE(journalThere ? "journal there" : "journal gone");
    if (!journalThere) Journal->Close();
    const TProgramOptions options = ParseProgramOptions(
        {"--simulate", "--place=1-1", "--place=1-2", "--parallel", "--log=journal"}, TProgramKind::Console);
    ASSERT_EQ(options.Error, "");
    std::ostringstream out, errors;
    EXPECT_EQ(RunPlacesInParallel(options, program.string(), options.Places, out, nullptr, {0, 1}, nullptr, &errors),
              1);
    if (!journalThere) {
      EXPECT_EQ(errors.str(),
                "velmarin-update: the log journal could not be written: no system journal on this machine\n");
      continue;
    }
    EXPECT_EQ(errors.str(), "");
    // The run at 1-1 writes its own entry (this stand-in writes none).
    const std::vector<test::TJournalEntry> entries = Journal->Take();
    ASSERT_EQ(entries.size(), 1u);
    const test::TJournalEntry& entry = entries[0];
    EXPECT_EQ(FieldOf(entry, "MESSAGE_ID"), "23793ec22e2145e0a6c43bb46bf36091");
    EXPECT_EQ(FieldOf(entry, "MESSAGE"), "board 2013-Q4V-1034-1-0012 at 1-2: failed: the run at 1-2 ended without "
                                         "its result: it crashed or was killed");
    EXPECT_EQ(FieldOf(entry, "PRIORITY"), "3");
    EXPECT_EQ(FieldOf(entry, "VELMARIN_PLACE"), "1-2");
    EXPECT_EQ(FieldOf(entry, "VELMARIN_INDEX"), "1");
    EXPECT_EQ(FieldOf(entry, "VELMARIN_SERIAL"), "0012");
    EXPECT_EQ(FieldOf(entry, "VELMARIN_RESULT"), "failed");
    EXPECT_EQ(FieldOf(entry, "VELMARIN_REASON_CODE"), "run-crashed");
    EXPECT_EQ(FieldOf(entry, "_PID"), std::to_string(getpid())) << "the parallel run itself wrote it";
    EXPECT_EQ(nlohmann::json::parse(FieldOf(entry, "VELMARIN_PASS"))["reason_code"], "run-crashed");
  }
}

}  // namespace
}  // namespace velmarin
