// The report of an unattended run, and the machine kept awake while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/board_sets.h"
#include "support/program_run.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

std::vector<std::string> StepNames(const json& board) {
  std::vector<std::string> names;
  for (const json& step : board["steps"]) names.push_back(step["name"].get<std::string>());
  return names;
}

// A rack of four boards, the second a controller without firmware.
TEST(UnattendedReport, RecordsEachBoardOfARackRun) {
  test::TTemporaryFolder folder("velmarin-report");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "run.json";
  const test::TProgramRun run = test::RunProgram("--simulate=mixed --unattended --virtual-time --board all "
                                                 "--steps flashdata,rpd,firmware --report '" + file.string() + "'");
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
  EXPECT_EQ(pcm["firmware_after"], "0.8.54sq");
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
      test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --report '" + file.string() + "'");
  EXPECT_EQ(run.Status, 0) << run.Output;
  const json report = ReadJson(file);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["result"], "ok");
  EXPECT_EQ(report["boards"].size(), 1u);

  // A report that could not be written is found before any board is touched.
  const fs::path nowhere = folder.Path / "no-such-folder" / "run.json";
  for (const fs::path& bad : {nowhere, folder.Path}) {
    const test::TProgramRun unwritten =
        test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --report '" + bad.string() + "'");
    EXPECT_EQ(unwritten.Status, 2) << unwritten.Output;
    EXPECT_TRUE(unwritten.Printed("velmarin-update: cannot write the report " + bad.string())) << unwritten.Output;
    EXPECT_FALSE(unwritten.Printed("Found board")) << unwritten.Output;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1) << "no probe left";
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
  const test::TProgramRun run = test::RunCommandLine("dbus-run-session -- sh '" + script.string() + "'");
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

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_P(VerifiedUpdate, VerifiesEveryConfigurationWritten) {
  const test::TProgramRun run =
      test::RunProgram("--simulate=" + GetParam() + " --unattended --virtual-time --board all --steps rpd --verify");
  EXPECT_EQ(Count(run.Output, "   verified "), Count(run.Output, ") detected")) << run.Output;
  EXPECT_FALSE(run.Printed("   verification failed")) << run.Output;
  EXPECT_FALSE(run.Printed("could not be read back")) << run.Output;
  // Every board whose configuration was written and verified ended successfully.
  EXPECT_GE(Count(run.Output, "Update successfully ended"), Count(run.Output, "   verified ")) << run.Output;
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

// A recording made on virtual boards replays to the same lines and status
// without them; a replay asked for other steps stops at the first request the
// recording does not hold, names it and ends with status 3.
TEST(RecordAndReplay, TheProgramReplaysItsOwnRecording) {
  test::TTemporaryFolder folder("velmarin-record");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const test::TProgramRun recorded =
      test::RunProgram("--simulate=standard-ciii-rev16 --unattended --virtual-time --steps flashdata,rpd,firmware "
                       "--record '" + file.string() + "'");
  ASSERT_EQ(recorded.Status, 0) << recorded.Output;
  const test::TProgramRun replayed =
      test::RunProgram("--replay '" + file.string() + "' --unattended --steps flashdata,rpd,firmware");
  EXPECT_EQ(replayed.Status, 0) << replayed.Output;
  EXPECT_EQ(replayed.Output, recorded.Output);

  const test::TProgramRun other =
      test::RunProgram("--replay '" + file.string() + "' --unattended --steps flashdata,firmware");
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
                       "--device-type 21 --record '" + file.string() + "'");
  ASSERT_TRUE(recorded.Printed("   Opening board 3")) << recorded.Output;
  ASSERT_TRUE(recorded.Printed("Answer: device type 21")) << recorded.Output;
  ASSERT_TRUE(recorded.Printed("   verified ")) << recorded.Output;
  const test::TProgramRun replayed = test::RunProgram("--replay '" + file.string() + "' --unattended");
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
                                                      "flashdata --record '" + file.string() + "'");
  ASSERT_EQ(recorded.Status, 0) << recorded.Output;
  // The recording of a whole update is compressed; a plain one reads the same.
  const fs::path plain = folder.Path / "plain.vrec";
  ASSERT_EQ(test::RunCommandLine("gzip -dc '" + file.string() + "' > '" + plain.string() + "'").Status, 0);
  std::string text;
  {
    std::ifstream in(plain, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t press = text.find(" 0 flashdata 0\n");
  ASSERT_NE(press, std::string::npos) << "a plain recording with the press";
  for (const char* changed : {" 0 erase 0\n", " 7 flashdata 0\n"}) {
    std::string edited = text;
    edited.replace(press, std::string(" 0 flashdata 0\n").size(), changed);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    const test::TProgramRun replayed = test::RunProgram("--replay '" + file.string() + "' --unattended");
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
  const test::TProgramRun killed = test::RunCommandLine("sh '" + script.string() + "'");
  ASSERT_TRUE(killed.Printed("*** Update Firmware ***")) << killed.Output;
  ASSERT_FALSE(killed.Printed("*** Finished ***")) << "killed before the end: " << killed.Output;
  const test::TProgramRun replayed =
      test::RunProgram("--replay '" + file.string() + "' --unattended --steps flashdata,rpd,firmware");
  EXPECT_EQ(replayed.Status, 3) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("*** Update RPD ***")) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("is past the end of the recording")) << replayed.Output;
  EXPECT_TRUE(replayed.Printed("the recording ends early")) << replayed.Output;
}

}  // namespace
}  // namespace velmarin
