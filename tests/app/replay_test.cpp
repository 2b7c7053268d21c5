// Recordings of update runs on virtual boards, replayed without the boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

#include "run/board_scan.h"
#include "run/update_engine.h"
#include "run/window_view.h"
#include "link/adapter.h"
#include "link/board_link.h"
#include "recording/recording_backend.h"
#include "platform/devices/win_errors.h"
#include "recording/replay_backend.h"
#include "sim/board/driver_requests.h"
#include "sim/sets/board_sets.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/scripted_window.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

struct TRunResult {
  std::vector<std::string> Lines;
  std::vector<std::string> Messages;
  bool Failed = false;
};

// How a run is set up: the boards, the steps and the user's answers.
struct TRunScript {
  const char* Set = "default";
  TStepSelection Steps{true, true, false, false};
  int DeviceType = 0;
  std::string UnplugAtLine;  // the board leaves the bus when this line is logged
  bool EpcsStaysBusy = false;  // the configuration device never finishes its erase
  // The first reply read from this request of the board on is refused (87).
  std::optional<std::uint64_t> RefuseReplyReadFrom = std::nullopt;
};

TRunResult RunWith(TDeviceBackend& devices, TClock& clock, const TRunScript& script, sim::TVirtualBus* bus) {
  TCapturingDebugSink debug;
  TMappedPageAllocator pages;
  TPlatform platform{devices, clock, debug, pages};
  TBoardLink link(platform);
  test::TScriptedWindow window;
  window.Steps = script.Steps;
  window.DefaultDeviceType = script.DeviceType;
  if (bus != nullptr && !script.UnplugAtLine.empty()) {
    window.OnLog = [&](const std::string& line) {
      if (line == script.UnplugAtLine) bus->Unplug(bus->Boards()[0]->Name());
    };
  }
  ScanBoards(link, [&](const std::string& line) { window.Log(line); });
  TUpdateEngine engine(link, window);
  TWindowView view(window);
  engine.Subscribe(view);
  engine.Run({window.CheckedBoard(), false, window.Selection()});
  return {window.Lines, window.Messages, engine.UpdateFailed()};
}

// Records the run on virtual boards into the file.
TRunResult Record(const TRunScript& script, const fs::path& file) {
  TVirtualClock time;
  sim::TVirtualBus bus(time);
  sim::PlugBoardSet(bus, *sim::FindBoardSet(script.Set));
  if (script.EpcsStaysBusy) bus.Boards()[0]->Epcs.StuckBusy = true;
  if (script.RefuseReplyReadFrom) {
    bus.Boards()[0]->Faults.Refusals.push_back({sim::kDriverPipeRead, kErrorInvalidParameter, *script.RefuseReplyReadFrom, 1});
  }
  TSessionWriter writer(file.string(), "velmarin-update test");
  TRecordingClock clock(time, writer);
  TRecordingBackend devices(bus, time, writer);
  TRunResult result = RunWith(devices, clock, script, &bus);
  writer.Close();
  EXPECT_EQ(writer.Error(), "");
  return result;
}

struct TReplayed {
  TRunResult Result;
  std::vector<std::string> Mismatches;
  bool Whole = false;  // every recorded request was asked
};

TReplayed Replay(const TRunScript& script, const fs::path& file) {
  TSession session = ReadSession(file.string());
  EXPECT_EQ(session.Error, "");
  TVirtualClock time;
  TReplayed replayed;
  TReplayBackend devices(std::move(session), time,
                         [&](const std::string& message) { replayed.Mismatches.push_back(message); });
  TReplayClock clock(time, devices);
  replayed.Result = RunWith(devices, clock, script, nullptr);
  replayed.Whole = devices.Answered() == devices.Recorded();
  return replayed;
}

class ReplayOfARecordedRun : public ::testing::TestWithParam<TRunScript> {};

TEST_P(ReplayOfARecordedRun, GivesTheSameLogAndResult) {
  test::TTemporaryFolder folder("velmarin-replay");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  const TRunResult recorded = Record(GetParam(), file);
  if (GetParam().RefuseReplyReadFrom) {
    EXPECT_NE(std::find_if(recorded.Lines.begin(), recorded.Lines.end(),
                           [](const std::string& line) { return line.rfind("   the read-back stopped at ", 0) == 0; }),
              recorded.Lines.end())
        << "the refusal fell outside the read-back";
  }
  const TReplayed replayed = Replay(GetParam(), file);
  EXPECT_TRUE(replayed.Mismatches.empty()) << replayed.Mismatches.front();
  EXPECT_TRUE(replayed.Whole);
  EXPECT_EQ(replayed.Result.Lines, recorded.Lines);
  EXPECT_EQ(replayed.Result.Messages, recorded.Messages);
  EXPECT_EQ(replayed.Result.Failed, recorded.Failed);
}

TRunScript Full(const char* set) { return {set, {true, true, true, true}, 0, "", false}; }

// The RPD step with the configuration device read back: a recording holds the
// read commands one by one, and the reads that bring the reply pipe back in
// step after a refused one.
TRunScript Verified(std::optional<std::uint64_t> refuseReplyReadFrom = std::nullopt) {
  TRunScript script{"standard-cii", {false, true, false, false}, 0, "", false, refuseReplyReadFrom};
  script.Steps.Verify = true;
  return script;
}

INSTANTIATE_TEST_SUITE_P(
    EveryGenerationAFailureAndALostBoard, ReplayOfARecordedRun,
    ::testing::Values(Full("standard-ci"), Full("standard-cii"), Full("standard-ciii-rev16"),
                      TRunScript{"unknown-ident", {true, true, false, false}, 0, ""},  // no board type: fails
                      TRunScript{"standard-cii", {true, true, false, false}, 0, "*** Update RPD ***"},
                      // The run ends on the configuration device's wait bound: the
                      // replay must reach the deadline at the same poll.
                      TRunScript{"standard-cii", {false, true, false, false}, 0, "", true},
                      // A verified RPD step, and one whose read-back meets a refused reply read.
                      Verified(), Verified(200'000)),
    [](const ::testing::TestParamInfo<TRunScript>& info) {
      std::string name = std::string(info.param.Set) + (info.param.UnplugAtLine.empty() ? "" : "_lost") +
                         (info.param.EpcsStaysBusy ? "_busy" : "") + (info.param.Steps.Verify ? "_verified" : "") +
                         (info.param.RefuseReplyReadFrom ? "_refused" : "");
      for (char& c : name) c = c == '-' ? '_' : c;
      return name + "_" + std::to_string(info.index);
    });

// The recording of a full update is compressed; a short one stays plain text.
TEST(Recording, ALargeRecordingIsCompressedAndASmallOneIsText) {
  test::TTemporaryFolder folder("velmarin-replay");
  fs::create_directories(folder.Path);
  const fs::path large = folder.Path / "large.vrec";
  Record(Full("standard-cii"), large);
  std::ifstream in(large, std::ios::binary);
  const int first = in.get();
  const int second = in.get();
  EXPECT_EQ(first, 0x1F);
  EXPECT_EQ(second, 0x8B);

  const fs::path small = folder.Path / "small.vrec";
  Record({"none", {true, false, false, false}, 0, ""}, small);
  std::ifstream text(small);
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "velmarin-session 2");
  std::getline(text, line);
  EXPECT_EQ(line, "program velmarin-update test");
  std::getline(text, line);
  EXPECT_EQ(line, "front unattended");
  std::getline(text, line);
  EXPECT_EQ(line, "clock 10000000");
  std::getline(text, line);
  EXPECT_EQ(line.rfind("list 0 {36fc9e60-c465-11cf-8056-444553540000} ok 0 0", 0), 0u) << line;
}

// A run that asks otherwise than the recording: the first request that
// departs is named with what was expected and what came, and nothing after it
// is answered as if the boards were there.
TEST(Replay, ARequestTheRecordingDoesNotHoldIsNamedTheMomentItIsAsked) {
  test::TTemporaryFolder folder("velmarin-replay");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "session.vrec";
  Record({"default", {true, false, false, false}, 0, ""}, file);

  // RPD as well: the recording ends where the RPD step's first request comes.
  const TReplayed longer = Replay({"default", {true, true, false, false}, 0, ""}, file);
  ASSERT_EQ(longer.Mismatches.size(), 1u);
  EXPECT_NE(longer.Mismatches[0].find("replay: request "), std::string::npos) << longer.Mismatches[0];
  EXPECT_NE(longer.Mismatches[0].find("the program asked "), std::string::npos) << longer.Mismatches[0];
  EXPECT_TRUE(longer.Result.Failed);

  // The Firmware step alone asks otherwise from its first request on.
  const TReplayed other = Replay({"default", {false, false, false, true}, 0, ""}, file);
  ASSERT_EQ(other.Mismatches.size(), 1u);
  EXPECT_NE(other.Mismatches[0].find("does not match the recording: expected "), std::string::npos)
      << other.Mismatches[0];
}

// A run that was killed leaves a recording cut anywhere, inside a line or
// inside the compressed stream: it is read up to its last whole line and
// replays up to there, then ends past its end with a note that it ends early.
TEST(Replay, ARecordingCutOffReplaysUpToTheCut) {
  test::TTemporaryFolder folder("velmarin-replay");
  fs::create_directories(folder.Path);
  struct TCase {
    const char* Set;
    TStepSelection Steps;
  };
  // A full update (compressed) and a short one (plain text).
  for (const TCase& c : {TCase{"standard-cii", {true, true, true, false}}, TCase{"none", {true, false, false, false}}}) {
    const fs::path file = folder.Path / "session.vrec";
    const TRunScript script{c.Set, c.Steps, 0, "", false};
    Record(script, file);
    const auto size = fs::file_size(file);
    fs::resize_file(file, size * 2 / 3);
    const TSession session = ReadSession(file.string());
    ASSERT_EQ(session.Error, "") << c.Set;
    EXPECT_TRUE(session.EndsEarly) << c.Set;
    EXPECT_FALSE(session.Records.empty()) << c.Set;
    const TReplayed replayed = Replay(script, file);
    ASSERT_EQ(replayed.Mismatches.size(), 1u) << c.Set;
    EXPECT_NE(replayed.Mismatches[0].find("is past the end of the recording"), std::string::npos) << replayed.Mismatches[0];
    EXPECT_NE(replayed.Mismatches[0].find("the recording ends early"), std::string::npos) << replayed.Mismatches[0];
  }
  // A whole recording does not end early.
  const fs::path whole = folder.Path / "whole.vrec";
  Record({"none", {true, false, false, false}, 0, "", false}, whole);
  EXPECT_FALSE(ReadSession(whole.string()).EndsEarly);
}

// Looks at the bus come from a timer: the recording keeps the first and
// each that saw a change, and a replay gives each back to the program's next
// look, however often or seldom the program looks; a look never departs
// from the recording, and looks the program does not make are passed over.
TEST(Replay, LooksAtTheBusAreGivenBackWhereverTheProgramLooks) {
  test::TTemporaryFolder folder("velmarin-replay");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "looks.vrec";
  std::vector<std::string> recordedList;
  {
    TVirtualClock time;
    sim::TVirtualBus bus(time);
    sim::PlugBoardSet(bus, *sim::FindBoardSet("two"));
    TSessionWriter writer(file.string(), "velmarin-update test");
    TRecordingBackend devices(bus, time, writer);
    const std::unique_ptr<TDeviceWatch> watch = devices.WatchDevices(kBoardInterfaceClass);
    std::vector<std::string> paths;
    watch->Present(paths);
    ASSERT_EQ(paths.size(), 2u);
    watch->Present(paths);
    bus.Unplug("1-1");
    watch->Present(paths);
    ASSERT_EQ(paths.size(), 1u);
    watch->Present(paths);
    ASSERT_TRUE(devices.ListInterfacePaths(kBoardInterfaceClass, recordedList));
    writer.Close();
  }
  const TSession session = ReadSession(file.string());
  ASSERT_EQ(session.Error, "");
  ASSERT_EQ(session.Records.size(), 3u);  // the first look, the look that saw 1-1 go, the list
  EXPECT_EQ(session.Records[0].Kind, TSessionRecord::TKind::Present);
  EXPECT_EQ(session.Records[0].Paths.size(), 2u);
  EXPECT_EQ(session.Records[1].Kind, TSessionRecord::TKind::Present);
  EXPECT_EQ(session.Records[1].Paths, recordedList);

  // L: a look, with how many boards it finds; D: the device list.
  struct TCase {
    const char* Program;
    const char* Found;  // what each look found, one digit a look
  } const cases[] = {
      {"LLLLD", "2111"},  // as recorded
      {"LD", "2"},        // seldom: the list passes over the second look
      {"D", ""},          // never
      {"LLDL", "211"},    // on past the recording's end
      {"DL", "1"},        // first after the list: what the last look passed over found
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Program);
    TVirtualClock time;
    std::vector<std::string> mismatches;
    TReplayBackend replay(ReadSession(file.string()), time,
                          [&](const std::string& message) { mismatches.push_back(message); });
    const std::unique_ptr<TDeviceWatch> watch = replay.WatchDevices(kBoardInterfaceClass);
    std::string found;
    for (const char* step = c.Program; *step != '\0'; ++step) {
      std::vector<std::string> paths;
      if (*step == 'L') {
        EXPECT_TRUE(watch->Present(paths));
        found += std::to_string(paths.size());
      } else {
        EXPECT_TRUE(replay.ListInterfacePaths(kBoardInterfaceClass, paths));
        EXPECT_EQ(paths, recordedList);
      }
    }
    EXPECT_EQ(found, c.Found);
    EXPECT_TRUE(mismatches.empty()) << mismatches[0];
    EXPECT_FALSE(replay.Mismatched());
    EXPECT_FALSE(replay.LookDue());
    EXPECT_TRUE(replay.UsedUp());
  }
}

// A damaged or foreign file is refused with the line that is wrong.
TEST(Replay, AFileThatIsNoRecordingIsRefused) {
  test::TTemporaryFolder folder("velmarin-replay");
  fs::create_directories(folder.Path);
  const fs::path foreign = folder.Path / "foreign.vrec";
  std::ofstream(foreign) << "something else\n";
  EXPECT_NE(ReadSession(foreign.string()).Error.find("line 1: not a recording"), std::string::npos);
  const fs::path broken = folder.Path / "broken.vrec";
  std::ofstream(broken) << "velmarin-session 1\nprogram x\nioctl 5 256 0x00222051 zz 1 - ok 0 0 -\n";
  EXPECT_NE(ReadSession(broken.string()).Error.find("line 3: a ioctl request that cannot be read"),
            std::string::npos)
      << ReadSession(broken.string()).Error;
  EXPECT_NE(ReadSession((folder.Path / "missing.vrec").string()).Error.find("cannot read the recording"),
            std::string::npos);
  struct TCase {
    const char* Text;
    const char* Error;
  };
  const TCase damaged[] = {
      // More bytes returned than the program's buffer holds.
      {"velmarin-session 2\nprogram x\nioctl 5 256 0x00222051 00 1 - ok 0 64 00\nend 6\n",
       "line 3: a ioctl request that cannot be read"},
      {"velmarin-session 2\nprogram x\nlist 0 {36fc9e60-c465-11cf-8056-444553540000} ok 0 2\npath a\nend 1\n",
       "line 5: a device list with fewer paths than it announced"},
      {"velmarin-session 2\nprogram x\nlist 0 {36fc9e60-c465-11cf-8056-444553540000} ok 0 0\npath a\n",
       "line 4: a device list with more paths than it announced"},
      {"velmarin-session 2\nprogram x\nend 0\nwait 0 5\n", "line 4: a line after the end"},
      // A look at the bus that announces more boards than it lists.
      {"velmarin-session 2\nprogram x\npresent 0 {36fc9e60-c465-11cf-8056-444553540000} 2\npath a\nend 1\n",
       "line 5: a look at the devices with fewer paths than it announced"},
      {"velmarin-session 2\nprogram x\npresent 0 {36fc9e60-c465-11cf-8056-444553540000} 0\npath a\nend 1\n",
       "line 4: a look at the devices with more paths than it announced"},
      {"velmarin-session 2\nprogram x\npresent 0 {36fc9e60-c465-11cf-8056-444553540000} 3\npath a\n"
       "present 1 {36fc9e60-c465-11cf-8056-444553540000} 0\nend 1\n",
       "line 5: a look at the devices with fewer paths than it announced"},
      {"velmarin-session 2\nprogram x\npresent 0 {36fc9e60-c465-11cf-8056-444553540000}\nend 1\n",
       "line 3: a present request that cannot be read"},
      {"velmarin-session 2\nprogram x\npress 0 all\n", "line 3: a press that cannot be read"},
  };
  for (const TCase& c : damaged) {
    const fs::path file = folder.Path / "damaged.vrec";
    std::ofstream(file, std::ios::trunc) << c.Text;
    EXPECT_NE(ReadSession(file.string()).Error.find(c.Error), std::string::npos)
        << c.Text << " -> " << ReadSession(file.string()).Error;
  }
  // A look cut off among its paths is a recording cut off, not damage: the
  // look is left out, as the recorded run never finished it.
  const fs::path cut = folder.Path / "cut.vrec";
  std::ofstream(cut, std::ios::trunc)
      << "velmarin-session 2\nprogram x\npresent 0 {36fc9e60-c465-11cf-8056-444553540000} 0\n"
         "present 5 {36fc9e60-c465-11cf-8056-444553540000} 2\npath a\n";
  const TSession cutSession = ReadSession(cut.string());
  EXPECT_EQ(cutSession.Error, "");
  EXPECT_TRUE(cutSession.EndsEarly);
  ASSERT_EQ(cutSession.Records.size(), 1u);
  EXPECT_EQ(cutSession.Records[0].Kind, TSessionRecord::TKind::Present);
  // A file that unpacks past the bound is refused before it takes the memory.
  const fs::path large = folder.Path / "large.vrec";
  Record(Full("standard-cii"), large);
  EXPECT_NE(ReadSession(large.string(), 100'000).Error.find("unpacks to more than 100000 bytes"), std::string::npos);
  EXPECT_EQ(ReadSession(large.string()).Error, "");
}

}  // namespace
}  // namespace velmarin
