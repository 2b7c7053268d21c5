// The recording file itself: held by one run, checked before the run, in the
// file while the program waits, and read back whole, cut or damaged.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "program/program_context.h"
#include "run/update_engine.h"
#include "platform/debug/debug_sink.h"
#include "recording/session_recording.h"
#include "support/rigs/awake_anyway.h"
#include "support/file_bytes.h"
#include "support/rigs/scripted_window.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

TSessionRecord Ioctl(std::uint64_t timeNs, std::uint8_t tag) {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::IoControl;
  record.TimeNs = timeNs;
  record.Handle = 256;
  record.Code = 0x00222051;
  record.Input = {tag, 0x01};
  record.OutputSize = 64;
  record.OutputAfter.assign(64, tag);
  record.Returned = 64;
  return record;
}

// Writes requests until the recording has gone compressed (or not), and
// returns how many it wrote.
std::size_t WriteRequests(TSessionWriter& writer, bool compressed) {
  const std::size_t count = compressed ? kCompressAbove / 100 : 10;
  for (std::size_t n = 0; n < count; ++n) writer.Write(Ioctl(n, static_cast<std::uint8_t>(n)));
  return count;
}

bool FileBegins(const fs::path& file, unsigned char first, unsigned char second) {
  std::ifstream in(file, std::ios::binary);
  return in.get() == first && in.get() == second;
}

// Polls the file as another program would, up to a bound no flush comes near.
std::size_t RequestsInFileAfterAWhile(const fs::path& file, std::size_t expected) {
  std::size_t seen = 0;
  for (int tries = 0; tries < 400 && seen < expected; ++tries) {
    seen = ReadSession(file.string()).Records.size();
    if (seen < expected) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return seen;
}

// A request written just before the program stops writing (a question on
// screen, a long wait for a board) reaches the file by itself: nothing later
// has to push it out. The file is both plain and compressed on the way.
TEST(SessionFile, WhatWasWrittenReachesTheFileWhileNothingMoreIsWritten) {
  test::TTemporaryFolder folder("velmarin-session-file");
  fs::create_directories(folder.Path);
  for (const bool compressed : {false, true}) {
    const fs::path file = folder.Path / (compressed ? "large.vrec" : "small.vrec");
    TSessionWriter writer(file.string(), "velmarin-update test");
    ASSERT_EQ(writer.Error(), "");
    writer.NoteClock(1'000'000'000);
    const std::size_t written = WriteRequests(writer, compressed) + 1;
    writer.Write(Ioctl(written, 0xEE));  // the last one before the wait
    ASSERT_EQ(FileBegins(file, 0x1F, 0x8B), compressed);
    EXPECT_EQ(RequestsInFileAfterAWhile(file, written), written) << (compressed ? "compressed" : "plain");
    const TSession cut = ReadSession(file.string());
    ASSERT_FALSE(cut.Records.empty());
    EXPECT_EQ(cut.Records.back().Input, (std::vector<std::uint8_t>{0xEE, 0x01}));
    EXPECT_TRUE(cut.EndsEarly) << "still being written";
  }
}

using test::OpenAwakeAnyway;

// Every question and message the run puts up finds the recording complete up
// to it: a run killed while the closing message waits leaves all of its
// requests, as many as the whole recording holds once it has ended.
TEST(SessionFile, EveryQuestionFindsTheRecordingCompleteUpToIt) {
  test::TTemporaryFolder folder("velmarin-session-file");
  fs::create_directories(folder.Path);
  struct TCase {
    const char* Set;
    TStepSelection Steps;
  };
  for (const TCase& c : {TCase{"standard-cii", {true, true, false, false}}, TCase{"none", {true, false, false, false}}}) {
    const fs::path file = folder.Path / (std::string(c.Set) + ".vrec");
    TProgramOptions options;
    options.Simulate = true;
    options.SetName = c.Set;
    options.VirtualTime = true;
    options.Unattended = true;
    options.Record = file.string();
    std::vector<std::size_t> atQuestions;
    {
      TProgramContext context(options, OpenAwakeAnyway);
      ASSERT_EQ(context.Error(), "");
      test::TScriptedWindow window;
      window.Steps = c.Steps;
      window.OnMessage = [&](const std::string&) {
        atQuestions.push_back(ReadSession(file.string()).Records.size());
      };
      TUpdateEngine engine(context.Link(), window);
      context.RecordChoices(engine);
      engine.Run({window.CheckedBoard(), false, window.Selection()});
      ASSERT_EQ(context.Finish().Sentence, "");
    }
    const TSession whole = ReadSession(file.string());
    ASSERT_EQ(whole.Error, "");
    ASSERT_FALSE(atQuestions.empty()) << c.Set;
    // No request follows the closing message.
    EXPECT_EQ(atQuestions.back(), whole.Records.size()) << c.Set;
  }
}

// What the recording will make (the file, the compressed copy beside it) is
// checked when the writer starts: a place that fails is said at once, not
// after the boards have been written.
TEST(SessionFile, APlaceThatFailsIsSaidBeforeAnythingIsRecorded) {
  test::TTemporaryFolder folder("velmarin-session-file");
  fs::create_directories(folder.Path);
  struct TCase {
    const char* Name;
    std::function<fs::path(const fs::path&)> Prepare;  // makes the place, returns the file to record to
    const char* Said;
  };
  const TCase cases[] = {
      {"a missing folder", [](const fs::path& at) { return at / "missing" / "x.vrec"; }, "cannot write the recording"},
      {"a folder in the file's place",
       [](const fs::path& at) {
         fs::create_directories(at / "x.vrec");
         return at / "x.vrec";
       },
       "it is a folder"},
      {"a stale compressed copy that is a folder",
       [](const fs::path& at) {
         fs::create_directories(at / "x.vrec.partial");
         return at / "x.vrec";
       },
       "x.vrec.partial, where its compressed copy is made, is a folder"},
  };
  for (const TCase& c : cases) {
    const fs::path place = folder.Path / c.Name;
    fs::create_directories(place);
    const fs::path file = c.Prepare(place);
    TSessionWriter writer(file.string(), "velmarin-update test");
    EXPECT_NE(writer.Error().find(c.Said), std::string::npos) << c.Name << ": " << writer.Error();
  }
  // A stale compressed copy that is a file (a killed run's) is no obstacle.
  const fs::path file = folder.Path / "stale.vrec";
  std::ofstream(file.string() + ".partial") << "left by a killed run";
  TSessionWriter writer(file.string(), "velmarin-update test");
  EXPECT_EQ(writer.Error(), "");
}

// One run holds its recording: a second writer on the same file, whether the
// first is plain or compressed by then, is refused and leaves the first
// run's recording whole.
TEST(SessionFile, ASecondWriterOnTheSameFileIsRefused) {
  test::TTemporaryFolder folder("velmarin-session-file");
  fs::create_directories(folder.Path);
  for (const bool compressed : {false, true}) {
    const fs::path file = folder.Path / "held.vrec";
    std::size_t written = 0;
    {
      TSessionWriter first(file.string(), "velmarin-update first");
      ASSERT_EQ(first.Error(), "");
      written = WriteRequests(first, compressed);
      TSessionWriter second(file.string(), "velmarin-update second");
      EXPECT_NE(second.Error().find("is being written by another run"), std::string::npos) << second.Error();
      second.Close();
      first.Write(Ioctl(written, 0xEE));
      ++written;
    }
    const TSession session = ReadSession(file.string());
    ASSERT_EQ(session.Error, "") << compressed;
    EXPECT_EQ(session.Program, "velmarin-update first");
    EXPECT_FALSE(session.EndsEarly);
    EXPECT_EQ(session.Records.size(), written);
    // Once the first run has ended, the file is free again.
    TSessionWriter later(file.string(), "velmarin-update later");
    EXPECT_EQ(later.Error(), "");
  }
}

// A compressed recording of two members (the text made while small, then the
// rest), written whole.
fs::path TwoMemberRecording(const fs::path& folder, std::size_t& records) {
  const fs::path file = folder / "two-members.vrec";
  TSessionWriter writer(file.string(), "velmarin-update test");
  writer.NoteClock(1'000'000'000);
  records = WriteRequests(writer, true);
  for (int n = 0; n < 20; ++n) writer.Write(Ioctl(records++, 0xAB));
  writer.Close();
  return file;
}

using test::FileBytes;

// Where the second member begins: the next gzip header after the first.
std::size_t SecondMember(const std::string& bytes) { return bytes.find("\x1f\x8b\x08", 3); }

// The bytes a sweep tries: every byte of each member's head and tail, where
// the framing is, and every few bytes of the compressed data between.
bool Swept(std::size_t at, const std::string& bytes) {
  const std::size_t second = SecondMember(bytes);
  const auto near = [at](std::size_t mark) { return at + 48 >= mark && at <= mark + 48; };
  return near(0) || near(second) || near(bytes.size()) || at % 11 == 0;
}

// A recording cut at any byte is read up to the cut, as a run cut off there;
// never as damage.
TEST(SessionFile, ARecordingCutAtAnyByteIsACutNeverDamage) {
  test::TTemporaryFolder folder("velmarin-session-file");
  fs::create_directories(folder.Path);
  std::size_t records = 0;
  const std::string whole = FileBytes(TwoMemberRecording(folder.Path, records));
  ASSERT_NE(SecondMember(whole), std::string::npos);
  const fs::path cut = folder.Path / "cut.vrec";
  std::size_t previous = 0;
  for (std::size_t size = 1; size < whole.size(); ++size) {
    if (!Swept(size, whole)) continue;
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
    const TSession session = ReadSession(cut.string());
    ASSERT_EQ(session.Error.find("damaged"), std::string::npos) << "cut at " << size << ": " << session.Error;
    if (!session.Error.empty()) continue;  // cut inside the first lines: no recording yet
    // Past the end line only the stream's own trailer is cut: the text is whole.
    if (!session.EndsEarly) {
      EXPECT_EQ(session.Records.size(), records) << size;
    }
    EXPECT_GE(session.Records.size(), previous) << "a longer cut gives no less, at " << size;
    previous = session.Records.size();
  }
  EXPECT_EQ(ReadSession((folder.Path / "two-members.vrec").string()).Records.size(), records);
}

// A byte changed anywhere is found, or changes nothing that is read (a gzip
// header's time stamp); bytes after a member that do not begin a member are
// damage, unless they are a member cut short at the end.
TEST(SessionFile, ARecordingDamagedAtAnyByteIsRefusedOrReadTheSame) {
  test::TTemporaryFolder folder("velmarin-session-file");
  fs::create_directories(folder.Path);
  std::size_t records = 0;
  const fs::path original = TwoMemberRecording(folder.Path, records);
  const std::string whole = FileBytes(original);
  const TSession reference = ReadSession(original.string());
  ASSERT_EQ(reference.Error, "");
  const fs::path damaged = folder.Path / "damaged.vrec";
  auto readWith = [&](const std::string& bytes) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    return ReadSession(damaged.string());
  };
  const std::size_t second = SecondMember(whole);
  for (std::size_t at = 0; at < whole.size(); ++at) {
    if (!Swept(at, whole)) continue;
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    const TSession session = readWith(bytes);
    if (!session.Error.empty()) continue;
    ASSERT_EQ(session.Records.size(), reference.Records.size()) << "byte " << at << " changed, read as a cut";
    // A change that leaves the last member unfinished reads as that member
    // cut short at the end of the file, which is what a cut looks like.
    if (session.EndsEarly) {
      EXPECT_GT(at, second) << "byte " << at << " changed, read as a cut";
    }
    for (std::size_t n = 0; n < session.Records.size(); ++n) {
      ASSERT_EQ(session.Records[n].Text(), reference.Records[n].Text()) << "byte " << at << " changed, request " << n;
    }
  }
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Damage;
  };
  const TCase tails[] = {
      {"the second member's first byte overwritten", whole.substr(0, second) + '\0' + whole.substr(second + 1), true},
      {"a stray byte after the last member", whole + 'x', true},
      {"stray text after the last member", whole + "end 0\n", true},
      {"a member cut after its first byte", whole.substr(0, second + 1), false},
      {"a member cut inside its header", whole.substr(0, second + 5), false},
  };
  for (const TCase& c : tails) {
    const TSession session = readWith(c.Bytes);
    if (c.Damage) {
      EXPECT_NE(session.Error.find("is damaged"), std::string::npos) << c.Name << ": " << session.Error;
    } else {
      EXPECT_EQ(session.Error, "") << c.Name;
      EXPECT_TRUE(session.EndsEarly) << c.Name;
    }
  }
}

}  // namespace
}  // namespace velmarin
