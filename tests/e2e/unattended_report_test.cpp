// The report of an unattended run, and the machine kept awake while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/sets/board_sets.h"
#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/report_json.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using nlohmann::json;

using test::ReadJson;

std::vector<std::string> StepNames(const json& board) {
  std::vector<std::string> names;
  for (const json& step : board["steps"]) names.push_back(step["name"].get<std::string>());
  return names;
}

// Every board's generation is in its report whatever steps ran and however
// its pass ended, as --list gives it: before, a second- or third-generation
// board's was null unless the RPD step wrote its image.
TEST(UnattendedReport, NamesEachBoardsGenerationAsTheListDoes) {
  test::TTemporaryFolder folder("velmarin-report-generation");
  fs::create_directories(folder.Path);
  for (const char* set : {"rack", "mixed", "unknown-ident"}) {
    SCOPED_TRACE(set);
    const test::TProgramRun list = test::RunProgram(std::string("--simulate=") + set + " --list --json");
    ASSERT_EQ(list.Status, 0) << list.Output;
    const json listed = json::parse(list.Output, nullptr, false);
    ASSERT_TRUE(listed.is_array()) << list.Output;
    for (const char* steps : {"flashdata", "calibration", "flashdata,firmware", "rpd"}) {
      SCOPED_TRACE(steps);
      const fs::path file = folder.Path / (std::string(set) + "-" + steps + ".json");
      const test::TProgramRun run = test::RunProgram(std::string("--simulate=") + set +
                                                     " --unattended --virtual-time --board all --steps " + steps +
                                                     " --report " + Quoted(file));
      const json report = ReadJson(file);
      ASSERT_FALSE(report.is_discarded()) << run.Output;
      std::size_t compared = 0;
      for (const json& board : report["boards"]) {
        for (const json& entry : listed) {
          if (entry["place"] != board["place"]) continue;
          EXPECT_EQ(board["generation"], entry["generation"]) << board["place"];
          ++compared;
        }
      }
      EXPECT_EQ(compared, listed.size()) << run.Output;
    }
  }
}

// The firmware a Firmware step leaves is named in the report and the pass
// log as the board names it once it boots again: what --list shows after a
// power cycle (a later start on the board folder), not the image's own name
// for it ("0.8.52", not "0.8.52sq").
TEST(UnattendedReport, FirmwareAfterIsWhatTheListShowsAfterAPowerCycle) {
  struct TFirmwareCase {
    const char* Set;
    const char* Written;
    const char* Version;
  };
  const TFirmwareCase cases[] = {
      {"bare", "V2", "0.8.52"},  // a controller without firmware: none before
      {"pcm-ciii", "V3", "0.8.54"},
      {"standard-ci", "V1", "0.7.39"},
  };
  for (const TFirmwareCase& c : cases) {
    SCOPED_TRACE(c.Set);
    test::TTemporaryFolder folder("velmarin-report-firmware");
    fs::create_directories(folder.Path);
    const fs::path boards = folder.Path / "boards";
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    const test::TProgramRun run = test::RunProgram(std::string("--simulate=") + c.Set + " --simulate-dir=" +
                                                   Quoted(boards) + " --unattended --virtual-time --board 0 " +
                                                   "--steps firmware --device-type 20 --report " + Quoted(report) +
                                                   " --log " + Quoted(log));
    ASSERT_EQ(run.Status, 0) << run.Output;
    const test::TProgramRun list = test::RunProgram("--simulate-dir=" + Quoted(boards) + " --list --json");
    ASSERT_EQ(list.Status, 0) << list.Output;
    const json listed = json::parse(list.Output, nullptr, false);
    ASSERT_TRUE(listed.is_array() && !listed.empty()) << list.Output;
    const json written = ReadJson(report);
    ASSERT_EQ(written["boards"].size(), 1u) << written.dump(1);
    const json& board = written["boards"][0];
    EXPECT_EQ(board["firmware_written"], c.Written);
    EXPECT_EQ(listed[0]["firmware"], c.Version);
    EXPECT_EQ(board["firmware_after"], listed[0]["firmware"]);
    const std::vector<json> passes = test::PassLogEntries(log);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]["firmware_after"], listed[0]["firmware"]);
  }
}

// A rack of four boards, the second a controller without firmware.
TEST(UnattendedReport, RecordsEachBoardOfARackRun) {
  test::TTemporaryFolder folder("velmarin-report");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "run.json";
  const test::TProgramRun run = test::RunProgram("--simulate=mixed --unattended --virtual-time --board all "
                                                 "--steps flashdata,rpd,firmware --report " + Quoted(file));
  EXPECT_EQ(run.Status, 1) << run.Output;
  const json report = ReadJson(file);
  ASSERT_FALSE(report.is_discarded()) << "the report is whole JSON";
  EXPECT_EQ(report["format"], 1);
  EXPECT_EQ(report["program"], "velmarin-update 1.10.07.48");
  EXPECT_EQ(report["result"], "failed");
  EXPECT_EQ(report["log"][0], "Found board 0...");
  EXPECT_EQ(report["log"].back(), "*** Finished ***");
  ASSERT_EQ(report["boards"].size(), 4u);

  const json& pcm = report["boards"][0];
  EXPECT_EQ(pcm["index"], 0);
  EXPECT_EQ(pcm["ident"], "2013-Q4V-1034-1-0066");
  EXPECT_EQ(pcm["serial_number"], "0066");
  EXPECT_EQ(pcm["family"], "Velmarin PCM");
  EXPECT_EQ(pcm["generation"], "CIII");
  EXPECT_EQ(pcm["firmware_before"], "0.8.54");
  EXPECT_EQ(pcm["firmware_written"], "V3");
  EXPECT_EQ(pcm["firmware_after"], "0.8.54");
  EXPECT_TRUE(pcm["fpga_image_written"].is_string());
  EXPECT_EQ(pcm["result"], "ok");
  EXPECT_EQ(StepNames(pcm), (std::vector<std::string>{"Flashdata", "RPD", "Firmware", "DAC Data", "Altera Data"}));
  for (const json& step : pcm["steps"]) {
    EXPECT_EQ(step["result"], "ok");
    EXPECT_TRUE(step["duration_ms"].is_number_unsigned());
  }
  EXPECT_EQ(pcm["log"][0], "   Opening board 0");

  const json& bare = report["boards"][1];
  EXPECT_EQ(bare["index"], 1);
  EXPECT_EQ(bare["result"], "failed");
  EXPECT_TRUE(bare["ident"].is_null());
  EXPECT_TRUE(bare["firmware_before"].is_null());
  EXPECT_TRUE(bare["fpga_image_written"].is_null());

  // The boards after the bare controller get everything they were meant to.
  for (int n : {2, 3}) {
    const json& board = report["boards"][static_cast<std::size_t>(n)];
    EXPECT_EQ(board["index"], n);
    EXPECT_EQ(board["result"], "ok");
    EXPECT_EQ(StepNames(board), StepNames(pcm)) << n;
    EXPECT_EQ(board["firmware_written"], "V2") << n;
  }
  // Nothing but the report is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1);
}

TEST(UnattendedReport, ReplacesAnEarlierReportAndFailsTheRunWhenItCannotBeWritten) {
  test::TTemporaryFolder folder("velmarin-report");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "run.json";
  std::ofstream(file) << "an earlier report";
  const test::TProgramRun run =
      test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --report " + Quoted(file));
  EXPECT_EQ(run.Status, 0) << run.Output;
  const json report = ReadJson(file);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["result"], "ok");
  EXPECT_EQ(report["boards"].size(), 1u);

  // A report that could not be written is found before any board is touched.
  const fs::path nowhere = folder.Path / "no-such-folder" / "run.json";
  for (const fs::path& bad : {nowhere, folder.Path}) {
    const test::TProgramRun unwritten =
        test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --report " + Quoted(bad));
    EXPECT_EQ(unwritten.Status, 2) << unwritten.Output;
    EXPECT_TRUE(unwritten.Printed("velmarin-update: cannot write the report " + bad.string())) << unwritten.Output;
    EXPECT_FALSE(unwritten.Printed("Found board")) << unwritten.Output;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1) << "no probe left";
}

// A file written whole goes only to a plain file or a new path: a device, a
// read-only file or a folder is refused before any board is touched, with
// why; a symbolic link is written through to its file, and stays a link.
TEST(UnattendedReport, WholeFilesGoOnlyWherePlainFilesMayBeWritten) {
  test::TTemporaryFolder folder("velmarin-report-places");
  fs::create_directories(folder.Path / "elsewhere");
  const fs::path readOnly = folder.Path / "read-only.json";
  std::ofstream(readOnly) << "kept";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
  struct {
    const char* Option;
    const char* What;
  } const outputs[] = {{"--report", "the report"}, {"--record", "the recording"}, {"--screenshot", "the picture"}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.Option);
    struct {
      fs::path File;
      const char* Why;
    } const refused[] = {
        {"/dev/null", "not a plain file"},
        {readOnly, "it is read-only"},
        {folder.Path / "elsewhere", "it is a folder"},
        {folder.Path / "missing" / "x", "its folder does not exist"},
    };
    for (const auto& c : refused) {
      const test::TProgramRun run = test::RunProgram("--simulate --unattended --virtual-time --steps flashdata " +
                                                     std::string(output.Option) + " " + Quoted(c.File));
      EXPECT_EQ(run.Status, 2) << c.File << run.Output;
      EXPECT_TRUE(run.Printed("velmarin-update: cannot write " + std::string(output.What) + " " + c.File.string() +
                              ": " + c.Why))
          << run.Output;
      EXPECT_FALSE(run.Printed("Found board")) << run.Output;
    }
    EXPECT_EQ(test::FileBytes(readOnly), "kept");
  }
  // Through a link, into the file it names.
  const fs::path target = folder.Path / "elsewhere" / "run.json";
  const fs::path link = folder.Path / "link.json";
  fs::create_symlink(target, link);
  const test::TProgramRun linked =
      test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --report " + Quoted(link));
  EXPECT_EQ(linked.Status, 0) << linked.Output;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadJson(target)["result"], "ok");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path / "elsewhere"), fs::directory_iterator()), 1)
      << "nothing left beside the file";
  // A recording too, which is put in place compressed once it grows.
  const fs::path recordingLink = folder.Path / "link.vrec";
  fs::create_symlink(folder.Path / "elsewhere" / "run.vrec", recordingLink);
  const test::TProgramRun recorded = test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --record " +
                                                      Quoted(recordingLink));
  EXPECT_EQ(recorded.Status, 0) << recorded.Output;
  EXPECT_TRUE(fs::is_symlink(recordingLink));
  EXPECT_EQ(test::RunProgram("--unattended --replay " + Quoted(recordingLink)).Status, 0);
}

// A run that ends before any board (a board file that cannot be read, no
// board at all) says why in its report, with its code, as a failed board's
// reason would be said.
TEST(UnattendedReport, ARunThatEndsBeforeAnyBoardGivesItsReason) {
  test::TTemporaryFolder folder("velmarin-report-reason");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path file = folder.Path / "run.json";
  ASSERT_EQ(test::RunProgram("--simulate-dir '" + boards.string() + "' --unattended --virtual-time --steps flashdata")
                .Status,
            0);
  fs::resize_file(boards / "board0.vboard", 3000);
  const test::TProgramRun damaged = test::RunProgram("--simulate-dir '" + boards.string() +
                                                     "' --unattended --virtual-time --steps flashdata --report '" +
                                                     file.string() + "'");
  EXPECT_EQ(damaged.Status, 2) << damaged.Output;
  json report = ReadJson(file);
  EXPECT_EQ(report["result"], "failed");
  EXPECT_EQ(report["reason_code"], "board-file-damaged");
  ASSERT_TRUE(report["reason"].is_string());
  EXPECT_TRUE(damaged.Printed("velmarin-update: " + report["reason"].get<std::string>())) << damaged.Output;

  const test::TProgramRun none = test::RunProgram("--simulate=none --unattended --virtual-time --board all --report '" +
                                                  file.string() + "'");
  EXPECT_EQ(none.Status, 1) << none.Output;
  report = ReadJson(file);
  EXPECT_EQ(report["reason_code"], "no-board-found");
  EXPECT_EQ(report["reason"], "no board found to update");
  EXPECT_TRUE(none.Printed("During the update process an error has occured!\n\nno board found to update\n"))
      << none.Output;
}

// logind's lock is taken before the first board is opened and let go when the
// board work ends, before the closing message; on a private bus standing in
// for the system bus.
TEST(UnattendedReport, TheMachineIsKeptAwakeWhileTheRunWorks) {
  test::TTemporaryFolder folder("velmarin-logind");
  fs::create_directories(folder.Path);
  const fs::path script = folder.Path / "run.sh";
  const fs::path said = folder.Path / "logind.txt";
  std::ofstream(script) << "export DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\"\n"
                        << "'" << VELMARIN_FAKE_LOGIND << "' >'" << said.string() << "' 2>&1 &\n"
                        << "logind=$!\n"
                           "for i in $(seq 100); do grep -q ready '" << said.string() << "' && break; sleep 0.1; done\n"
                        << "VELMARIN_DEBUG=1 QT_QPA_PLATFORM= '" << VELMARIN_PROGRAM
                        << "' --simulate --unattended --virtual-time --steps flashdata\n"
                           "status=$?\n"
                           "for i in $(seq 50); do grep -q released '" << said.string() << "' && break; sleep 0.1; done\n"
                           "kill $logind\n"
                           "echo \"--- logind\"\n"
                           "cat '" << said.string() << "'\n"
                           "exit $status\n";
  const test::TProgramRun run = test::RunCommandLine("dbus-run-session -- sh " + Quoted(script));
  EXPECT_EQ(run.Status, 0) << run.Output;
  const std::size_t held = run.Output.find("[SLEEP] sleep and shutdown held off");
  const std::size_t opening = run.Output.find("   Opening board 0");
  const std::size_t lastStep = run.Output.find("*** Update Altera Data ***");
  const std::size_t closing = run.Output.find("Update successfully ended");
  const std::size_t allowed = run.Output.find("[SLEEP] sleep allowed again");
  ASSERT_NE(held, std::string::npos) << run.Output;
  ASSERT_NE(allowed, std::string::npos) << run.Output;
  EXPECT_LT(held, opening);
  EXPECT_GT(allowed, lastStep);
  EXPECT_LT(allowed, closing);
  const std::string logind = run.Output.substr(run.Output.find("--- logind"));
  EXPECT_NE(logind.find("Inhibit what=sleep:shutdown:idle who=Velmarin Update why="), std::string::npos) << logind;
  EXPECT_NE(logind.find("mode=block"), std::string::npos) << logind;
  EXPECT_NE(logind.find("released"), std::string::npos) << logind;
}

// Every virtual board set, its configuration read back after writing: each
// configuration written is verified, and nothing differs.
class VerifiedUpdate : public ::testing::TestWithParam<std::string> {};

using test::Occurrences;

TEST_P(VerifiedUpdate, VerifiesEveryConfigurationWritten) {
  const test::TProgramRun run =
      test::RunProgram("--simulate=" + GetParam() + " --unattended --virtual-time --board all --steps rpd --verify");
  EXPECT_EQ(Occurrences(run.Output, "   verified "), Occurrences(run.Output, ") detected")) << run.Output;
  EXPECT_FALSE(run.Printed("   verification failed")) << run.Output;
  EXPECT_FALSE(run.Printed("could not be read back")) << run.Output;
  // Every board whose configuration was written and verified ended successfully.
  EXPECT_GE(Occurrences(run.Output, "Update successfully ended"), Occurrences(run.Output, "   verified ")) << run.Output;
}

std::vector<std::string> SetNames() {
  std::vector<std::string> names;
  for (const sim::TBoardSet& set : sim::BoardSets()) names.push_back(set.Name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryBoardSet, VerifiedUpdate, ::testing::ValuesIn(SetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// A run on a terminal shows its progress line, yet its recording replays
// anywhere: the progress line reads no clock of its own.
TEST(RecordAndReplay, ARecordingMadeOnATerminalReplaysWithoutOne) {
  test::TTemporaryFolder folder("velmarin-record-terminal");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM +
                              "' --simulate=standard-ci --unattended --steps rpd --virtual-time --record " +
                              test::Quoted(file);
  // script(1) gives the run a pseudo-terminal.
  const test::TProgramRun onTerminal = test::RunCommandLine("script -qec " + test::Quoted(command) + " /dev/null");
  ASSERT_EQ(onTerminal.Status, 0) << onTerminal.Output;
  ASSERT_TRUE(onTerminal.Printed("\r   RPD ")) << "no progress line on the terminal:\n" << onTerminal.Output;
  const test::TProgramRun replayed = test::RunProgram("--unattended --replay " + test::Quoted(file));
  EXPECT_EQ(replayed.Status, 0) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("Update successfully ended")) << replayed.Output;
}

// A recording made on virtual boards replays to the same lines and status
// without them; a replay asked for other steps stops at the first request the
// recording does not hold, names it and ends with status 3.
TEST(RecordAndReplay, TheProgramReplaysItsOwnRecording) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const test::TProgramRun recorded =
      test::RunProgram("--simulate=standard-ciii-rev16 --unattended --virtual-time --steps flashdata,rpd,firmware "
                       "--record " + Quoted(file));
  ASSERT_EQ(recorded.Status, 0) << recorded.Output;
  const test::TProgramRun replayed =
      test::RunProgram("--replay " + Quoted(file) + " --unattended --steps flashdata,rpd,firmware");
  EXPECT_EQ(replayed.Status, 0) << replayed.Output;
  EXPECT_EQ(replayed.Output, recorded.Output);

  const test::TProgramRun other =
      test::RunProgram("--replay " + Quoted(file) + " --unattended --steps flashdata,firmware");
  EXPECT_EQ(other.Status, 3) << other.Output;
  EXPECT_TRUE(other.Printed("velmarin-update: replay: request ")) << other.Output;
  EXPECT_TRUE(other.Printed(" does not match the recording: expected ")) << other.Output;
}

// The board, the steps, the Verify box and the answers a user gave are in the
// recording: a replay without options takes them from there.
TEST(RecordAndReplay, AReplayTakesTheRecordedChoicesAndAnswers) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  // The board asks for its type: the answer is recorded with the run.
  const test::TProgramRun recorded =
      test::RunProgram("--simulate=unknown-ident --unattended --virtual-time --board all --steps rpd --verify "
                       "--device-type 21 --record " + Quoted(file));
  ASSERT_TRUE(recorded.Printed("   Opening board 3")) << recorded.Output;
  ASSERT_TRUE(recorded.Printed("Answer: device type 21")) << recorded.Output;
  ASSERT_TRUE(recorded.Printed("   verified ")) << recorded.Output;
  const test::TProgramRun replayed = test::RunProgram("--replay " + Quoted(file) + " --unattended");
  EXPECT_EQ(replayed.Status, recorded.Status) << replayed.Output;
  EXPECT_EQ(replayed.Output, recorded.Output);
}

// A recorded press this program cannot read (steps or a board it does not
// know) is said; the replay presses nothing rather than another choice.
TEST(RecordAndReplay, APressThatCannotBeReadIsSaidAndNothingIsPressed) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const test::TProgramRun recorded = test::RunProgram("--simulate=standard-cii --unattended --virtual-time --steps "
                                                      "flashdata --record " + Quoted(file));
  ASSERT_EQ(recorded.Status, 0) << recorded.Output;
  // The recording of a whole update is compressed; a plain one reads the same.
  const fs::path plain = folder.Path / "plain.vrec";
  ASSERT_EQ(test::RunCommandLine("gzip -dc " + Quoted(file) + " > " + Quoted(plain)).Status, 0);
  std::string text = test::FileBytes(plain);
  const std::size_t press = text.find(" 0 flashdata 0\n");
  ASSERT_NE(press, std::string::npos) << "a plain recording with the press";
  for (const char* changed : {" 0 erase 0\n", " 7 flashdata 0\n"}) {
    std::string edited = text;
    edited.replace(press, std::string(" 0 flashdata 0\n").size(), changed);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    const test::TProgramRun replayed = test::RunProgram("--replay " + Quoted(file) + " --unattended");
    EXPECT_EQ(replayed.Status, 1) << changed << replayed.Output;
    EXPECT_TRUE(replayed.Printed("velmarin-update: the recording's press 1 cannot be replayed: ")) << replayed.Output;
    EXPECT_FALSE(replayed.Printed("Question: WARNING")) << replayed.Output;
  }
}

// A run killed in the middle leaves a recording of everything up to its last
// moments; it replays up to there and ends past its end, noting that the
// recording ends early.
TEST(RecordAndReplay, AKilledRunLeavesARecordingThatReplaysUpToTheKill) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const fs::path log = folder.Path / "log.txt";
  const fs::path script = folder.Path / "kill.sh";
  std::ofstream(script) << "QT_QPA_PLATFORM=offscreen '" << VELMARIN_PROGRAM
                        << "' --simulate=standard-cii --unattended --virtual-time --steps flashdata,rpd,firmware "
                           "--record '" << file.string() << "' >'" << log.string() << "' 2>&1 &\n"
                        << "program=$!\n"
                           "for i in $(seq 600); do grep -q 'Update Firmware' '" << log.string()
                        << "' && break; sleep 0.1; done\n"
                           "kill -KILL $program\n"
                           "wait $program\n"
                           "cat '" << log.string() << "'\n";
  const test::TProgramRun killed = test::RunCommandLine("sh " + Quoted(script));
  ASSERT_TRUE(killed.Printed("*** Update Firmware ***")) << killed.Output;
  ASSERT_FALSE(killed.Printed("*** Finished ***")) << "killed before the end: " << killed.Output;
  const test::TProgramRun replayed =
      test::RunProgram("--replay " + Quoted(file) + " --unattended --steps flashdata,rpd,firmware");
  EXPECT_EQ(replayed.Status, 3) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("*** Update RPD ***")) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("is past the end of the recording")) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("the recording ends early")) << replayed.Output;
  // What the replay met past the recording's end is no fault of a board:
  // the run's reason is the replay's.
  const fs::path report = folder.Path / "replay.json";
  const test::TProgramRun reported = test::RunProgram("--replay " + Quoted(file) +
                                                      " --unattended --steps flashdata,rpd,firmware --report " +
                                                      Quoted(report));
  EXPECT_EQ(reported.Status, 3) << reported.Output;
  const json written = ReadJson(report);
  EXPECT_EQ(written["result"], "failed");
  EXPECT_EQ(written["reason_code"], "replay-departed") << written.dump(1);
}

// Places a recording cannot be made in are found when the program starts,
// before any board is touched: status 2 and why.
TEST(RecordAndReplay, APlaceTheRecordingCannotBeMadeInIsFoundBeforeAnyBoard) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  struct TCase {
    const char* Name;
    std::function<fs::path(const fs::path&)> Prepare;  // makes the place, returns the file to record to
  };
  const TCase cases[] = {
      {"missing folder", [](const fs::path& at) { return at / "missing" / "x.vrec"; }},
      {"folder in the place of the file",
       [](const fs::path& at) {
         fs::create_directories(at / "x.vrec");
         return at / "x.vrec";
       }},
      {"folder in the place of the compressed copy",
       [](const fs::path& at) {
         fs::create_directories(at / "x.vrec.partial");
         return at / "x.vrec";
       }},
  };
  for (const TCase& c : cases) {
    const fs::path place = folder.Path / c.Name;
    fs::create_directories(place);
    const fs::path file = c.Prepare(place);
    const test::TProgramRun run = test::RunProgram("--simulate=standard-cii --unattended --virtual-time --record '" +
                                                   file.string() + "'");
    EXPECT_EQ(run.Status, 2) << c.Name << run.Output;
    EXPECT_TRUE(run.Printed("velmarin-update: cannot write the recording")) << c.Name << run.Output;
    EXPECT_FALSE(run.Printed("Found board")) << c.Name << run.Output;
  }
}

// Two outputs on one file would overwrite each other: refused, whatever the
// spelling of the path, before any board is touched.
TEST(RecordAndReplay, TwoOutputsOnOneFileAreRefused) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path / "sub");
  const std::string at = folder.Path.string();
  const std::string cases[] = {
      "--simulate --unattended --record '" + at + "/x' --report '" + at + "/x'",
      "--simulate --unattended --record '" + at + "/x' --report '" + at + "/sub/../x'",
      "--simulate --unattended --report '" + at + "/x' --screenshot '" + at + "/./x'",
      "--simulate --screenshot '" + at + "/x' --controls '" + at + "/x'",
      "--simulate --unattended --record '" + at + "/x' --screenshot '" + at + "/x'",
      "--replay '" + at + "/x' --unattended --report '" + at + "/x'",
      // A link to the file, the file not made yet.
      "--simulate --unattended --report '" + at + "/x' --log '" + at + "/link-to-x'",
  };
  fs::create_symlink("x", folder.Path / "link-to-x");
  for (const std::string& arguments : cases) {
    const test::TProgramRun run = test::RunProgram(arguments);
    EXPECT_EQ(run.Status, 2) << arguments << run.Output;
    EXPECT_TRUE(run.Printed("name the same file")) << arguments << run.Output;
    EXPECT_FALSE(run.Printed("Found board")) << arguments << run.Output;
    EXPECT_FALSE(fs::exists(folder.Path / "x")) << arguments;
  }
  // Nor may an output take the place of a board file of the board folder.
  const fs::path boards = folder.Path / "boards";
  ASSERT_EQ(test::RunProgram("--simulate-dir " + Quoted(boards) + " --unattended --virtual-time --place 9-9").Status, 1);
  const std::string board = test::RunCommandLine("cat " + Quoted(boards / "board0.vboard") + " | md5sum").Output;
  for (const std::string& option : {std::string("--log"), std::string("--report"), std::string("--record")}) {
    const test::TProgramRun run = test::RunProgram("--simulate-dir " + Quoted(boards) + " --unattended " + option +
                                                   " " + Quoted(boards / "board0.vboard"));
    EXPECT_EQ(run.Status, 2) << option << run.Output;
    EXPECT_TRUE(run.Printed("a board file of the --simulate-dir folder")) << option << run.Output;
    EXPECT_EQ(test::RunCommandLine("cat " + Quoted(boards / "board0.vboard") + " | md5sum").Output, board) << option;
  }
}

// A second run given a recording another run is writing is refused at its
// start and touches no board; the first run's recording stays whole. The
// second run comes while the recording is plain text, and again once it has
// been compressed.
TEST(RecordAndReplay, ASecondRunOnTheSameRecordingIsRefused) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  for (const char* waitFor : {"Found board", "Update RPD"}) {
    const fs::path file = folder.Path / "session.vrec";
    const fs::path log = folder.Path / "first.txt";
    const fs::path script = folder.Path / "two.sh";
    // The first run is on real time: the 3 s after the loader keep it going.
    std::ofstream(script, std::ios::trunc)
        << "QT_QPA_PLATFORM=offscreen '" << VELMARIN_PROGRAM
        << "' --simulate=standard-cii --unattended --steps flashdata,rpd --record '" << file.string() << "' >'"
        << log.string() << "' 2>&1 &\n"
        << "first=$!\n"
           "for i in $(seq 600); do grep -q '" << waitFor << "' '" << log.string()
        << "' && break; sleep 0.1; done\n"
           "QT_QPA_PLATFORM=offscreen '" << VELMARIN_PROGRAM
        << "' --simulate=standard-cii --unattended --virtual-time --record '" << file.string() << "'\n"
           "echo \"second: $?\"\n"
           "wait $first\n"
           "echo \"first: $?\"\n";
    const test::TProgramRun runs = test::RunCommandLine("sh " + Quoted(script));
    EXPECT_TRUE(runs.Printed("second: 2")) << waitFor << runs.Output;
    EXPECT_TRUE(runs.Printed("is being written by another run")) << waitFor << runs.Output;
    EXPECT_FALSE(runs.Printed("Found board")) << "the second run scans nothing: " << runs.Output;
    EXPECT_TRUE(runs.Printed("first: 0")) << waitFor << runs.Output;
    const test::TProgramRun replayed = test::RunProgram("--replay " + Quoted(file) + " --unattended");
    EXPECT_EQ(replayed.Status, 0) << waitFor << replayed.Output;
    EXPECT_TRUE(replayed.Printed("*** Update RPD ***")) << replayed.Output;
  }
}

// Without --unattended a replay plays the session as it was made: a recording
// made unattended replays unattended, one made in the window plays in the
// window by itself (pressing, answering and closing as its user did).
TEST(RecordAndReplay, AReplayPlaysTheSessionAsItWasMade) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const test::TProgramRun recorded = test::RunProgram("--simulate=standard-cii --unattended --virtual-time --steps "
                                                      "flashdata --record " + Quoted(file));
  ASSERT_EQ(recorded.Status, 0) << recorded.Output;
  const test::TProgramRun unattended = test::RunProgram("--replay " + Quoted(file));
  EXPECT_EQ(unattended.Status, 0) << unattended.Output;
  EXPECT_EQ(unattended.Output, recorded.Output);

  // The same session as the window makes it.
  const fs::path plain = folder.Path / "plain.vrec";
  ASSERT_EQ(test::RunCommandLine("gzip -dc " + Quoted(file) + " > " + Quoted(plain)).Status, 0);
  std::string text = test::FileBytes(plain);
  const std::size_t front = text.find("front unattended\n");
  ASSERT_NE(front, std::string::npos);
  text.replace(front, std::string("front unattended").size(), "front window");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const test::TProgramRun window = test::RunProgram("--replay " + Quoted(file));
  EXPECT_EQ(window.Status, 0) << window.Output;
  EXPECT_FALSE(window.Printed("Question: ")) << "played in the window: " << window.Output;
  EXPECT_FALSE(window.Printed("velmarin-update: replay: ")) << window.Output;
}

// A display that is named but cannot be reached, or a Qt platform that is not
// installed, is said with status 2 before Qt is asked to use it; a picture
// is then drawn offscreen.
TEST(WindowOnADisplay, ADisplayThatCannotBeReachedIsAClearError) {
  const std::string program = "'" + std::string(VELMARIN_PROGRAM) + "' ";
  struct TCase {
    const char* Environment;
    const char* Reason;
  };
  const TCase cases[] = {
      {"env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:93", "no X server answers at DISPLAY=:93"},
      {"env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY=:93", "no X server answers at DISPLAY=:93"},
      {"env QT_QPA_PLATFORM=bogus", "the Qt platform 'bogus' (QT_QPA_PLATFORM) is not installed"},
      {"env QT_QPA_PLATFORM='bogus;xcb' DISPLAY=:93", "the Qt platform 'bogus' (QT_QPA_PLATFORM) is not installed"},
      {"env QT_QPA_PLATFORM=xcb DISPLAY=nowhere", "DISPLAY=nowhere names no X display"},
  };
  for (const TCase& c : cases) {
    const test::TProgramRun run = test::RunCommandLine(std::string(c.Environment) + " " + program + "--simulate");
    EXPECT_EQ(run.Status, 2) << c.Environment << run.Output;
    EXPECT_TRUE(run.Printed("velmarin-update: no display to show the window on (")) << c.Environment << run.Output;
    EXPECT_TRUE(run.Printed(c.Reason)) << c.Environment << run.Output;
  }
  test::TTemporaryFolder folder("velmarin-display");
  fs::create_directories(folder.Path);
  const fs::path picture = folder.Path / "window.png";
  const test::TProgramRun shot = test::RunCommandLine("env -u QT_QPA_PLATFORM DISPLAY=:93 " + program +
                                                      "--simulate --screenshot " + Quoted(picture));
  EXPECT_EQ(shot.Status, 0) << shot.Output;
  EXPECT_TRUE(fs::exists(picture)) << shot.Output;
}

// The picture of a run without a user, or its control listing, that can no
// longer be written once the run has begun (its folder gone, a file in its
// place) fails the run: status 1, and the report says failed and why.
TEST(WindowOnADisplay, APictureThatCannotBeWrittenFailsTheReportAsTheStatus) {
  for (const bool controls : {false, true}) {
    SCOPED_TRACE(controls ? "the control listing" : "the picture");
    test::TTemporaryFolder folder("velmarin-run-picture");
    const fs::path pictures = folder.Path / "pictures";
    fs::create_directories(pictures);
    const fs::path picture = (controls ? folder.Path : pictures) / "run.png";
    const fs::path listing = (controls ? pictures : folder.Path) / "controls.txt";
    const fs::path report = folder.Path / "run.json";
    // On real time: the 3 s after the loader leave the folder to be taken away.
    test::TRunningProgram run(std::string("env QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM +
                              "' --simulate --unattended --board 0 --steps flashdata --report " + Quoted(report) +
                              " --screenshot " + Quoted(picture) + " --controls " + Quoted(listing));
    ASSERT_TRUE(run.WaitFor("loading flash program")) << run.Output();
    fs::remove_all(pictures);
    std::ofstream(pictures) << "a file where the folder was\n";
    EXPECT_EQ(run.Wait(), 1) << run.Output();
    const std::string why =
        controls ? "cannot write the control listing " + listing.string() : "cannot write the picture " + picture.string();
    EXPECT_NE(run.Output().find("velmarin-update: " + why + "\n"), std::string::npos) << run.Output();
    const json written = ReadJson(report);
    EXPECT_EQ(written["result"], "failed") << written.dump(1);
    EXPECT_EQ(written["reason_code"], "picture-not-written") << written.dump(1);
    EXPECT_EQ(written["reason"], why) << written.dump(1);
  }
}

}  // namespace
}  // namespace velmarin
