// The pass log: one JSON object a line per board pass, appended whole even
// when several runs write to one log at once, and refused before any board
// is touched when it cannot be written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "outputs/pass_log.h"
#include "images/image_catalogue.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Checks the pass log from the record to the file: PassLogLine turns a finished pass into one line
// of JSON, CheckPassLogWritable judges a path, and AppendPassLog adds lines to it. The tests start
// from the record of AFinishedPass and change only what they are about. Files are read back
// through LinesOf, which strips the newlines, so a line that was cut or mixed with another shows
// up as a wrong count or as JSON that does not parse.
std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An updated pass with no reason and no written firmware set, so those fields must come out as
// null, and the firmware after the pass equals the one before it.
TBoardPassRecord AFinishedPass() {
  TBoardPassRecord pass;
  pass.Index = 0;
  pass.Place = "1-4.2";
  pass.Ident = "2013-Q4V-1034-1-0066";
  pass.SerialNumber = "0066";
  pass.Family = "Velmarin PCM";
  pass.Generation = "CIII";
  pass.FirmwareBefore = "0.8.54";
  pass.FpgaImageWritten = "Q4C_C1_REV11_AIO_RPD";
  // Each step gives its name, result, duration in milliseconds, reason and bytes written:
  // Flashdata took 1798 ms for 384 bytes.
  pass.Steps = {{"Flashdata", "ok", 1798, {}, 384}, {"RPD", "ok", 39130, {}, 368640}};
  pass.Result = "ok";
  pass.Changed = true;
  pass.Log = {"   Opening board 0", "   loading flash program..."};
  pass.Started = "2026-12-14T12:09:57Z";
  pass.Ended = "2026-12-14T12:10:39Z";
  pass.DurationMs = 41'800;
  pass.Verify = "ok";
  return pass;
}

TEST(PassLog, ALineHoldsWhatTracesTheBoard) {
  const std::string line = PassLogLine(AFinishedPass(), "velmarin-update 1.10.07.48", "bench-3");
  ASSERT_TRUE(line.ends_with("\n"));
  // The first newline must also be the last character, so nothing inside the entry can break it
  // into two lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  const nlohmann::json entry = nlohmann::json::parse(line);
  const nlohmann::json expected = {
      {"started", "2026-12-14T12:09:57Z"},
      {"ended", "2026-12-14T12:10:39Z"},
      {"duration_ms", 41800},
      {"place", "1-4.2"},
      {"index", 0},
      {"ident", "2013-Q4V-1034-1-0066"},
      {"serial_number", "0066"},
      {"family", "Velmarin PCM"},
      {"generation", "CIII"},
      {"firmware_before", "0.8.54"},
      {"firmware_after", "0.8.54"},
      {"fpga_image_written", "Q4C_C1_REV11_AIO_RPD"},
      {"fpga_image_crc32", "ac5f5081"},
      {"firmware_written", nullptr},
      {"steps",
       {{{"name", "Flashdata"},
         {"result", "ok"},
         {"duration_ms", 1798},
         {"bytes_written", 384},
         {"reason", nullptr},
         {"reason_code", nullptr}},
        {{"name", "RPD"},
         {"result", "ok"},
         {"duration_ms", 39130},
         {"bytes_written", 368640},
         {"reason", nullptr},
         {"reason_code", nullptr}}}},
      {"changed", true},
      {"verify", "ok"},
      {"result", "ok"},
      {"reason", nullptr},
      {"reason_code", nullptr},
      {"program", "velmarin-update 1.10.07.48"},
      {"host", "bench-3"},
  };
  // Whole objects are compared, so an extra key fails as surely as a missing one. The record's Log
  // is not among the expected keys and must stay out of the line.
  EXPECT_EQ(entry, expected);
}

TEST(PassLog, TheChecksumIsTheCrc32OfTheImageData) {
  // The checksum a user gets from the image file with any CRC-32 tool.
  for (int id = 0; id < kFpgaImageCount; ++id) {
    const TFpgaImage& image = FpgaImage(static_cast<TFpgaImageId>(id));
    if (image.Data == nullptr) continue;
    // Eight hex digits and the terminating zero. The format pads with zeros on the left, so a
    // checksum of 0x1a2b reads 00001a2b.
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08lx",
                  crc32(0L, image.Data, static_cast<uInt>(image.Size)));
    EXPECT_EQ(FpgaImageChecksum(std::string(image.Constant)), expected) << image.Constant;
  }
  // No name and an unknown name both give an empty text, not the checksum of empty data.
  EXPECT_EQ(FpgaImageChecksum(""), "");
  EXPECT_EQ(FpgaImageChecksum("NO_SUCH_IMAGE"), "");
}

TEST(PassLog, SettingsBytesThatAreNoTextKeepTheLineWhole) {
  TBoardPassRecord pass = AFinishedPass();
  // The byte 0xff never occurs in valid UTF-8, and a raw newline would split the entry; the line
  // must still be written, and parse.
  pass.Ident = std::string("2013-Q4V-\xff\n\x01-0066", 16);
  const std::string line = PassLogLine(pass, "velmarin-update", "");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // Parsing throws on malformed JSON, so this checks the line as well as the empty host, which
  // becomes null.
  EXPECT_TRUE(nlohmann::json::parse(line)["host"].is_null());
}

TEST(PassLog, RunsAppendingAtOnceLoseNoLine) {
  test::TTemporaryFolder folder("velmarin-pass-log");
  fs::create_directories(folder.Path);
  const fs::path log = folder.Path / "station.log";
  // Long lines (a pass's step list) cross the pipe buffer size a writer may
  // be split at: none may be cut or mixed with another.
  constexpr int kWriters = 4;
  constexpr int kLines = 150;
  {
    // The writers live in an inner block because a jthread joins when it is destroyed: all appends
    // are finished before the file is read.
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
      // The writer's number is captured by value, as the loop variable changes while the threads
      // run.
      writers.emplace_back([&, writer] {
        TBoardPassRecord pass = AFinishedPass();
        pass.Place = "1-" + std::to_string(writer + 1);
        for (int n = 0; n < 300; ++n) pass.Steps.push_back({"Step " + std::to_string(n), "ok", 1, {}, 0});
        for (int n = 0; n < kLines; ++n) {
          // Place and index together identify a line: writer 0 leaves 1-1 with 0 to 149, writer 3
          // leaves 1-4 with the same indexes.
          pass.Index = n;
          EXPECT_EQ(AppendPassLog(log.string(), PassLogLine(pass, "velmarin-update", "host")), "");
        }
      });
    }
  }
  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLines));
  std::set<std::pair<std::string, int>> seen;
  for (const std::string& line : lines) {
    // Parsing without exceptions turns a damaged line into a discarded value, so the failure can
    // show the start of that line.
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(entry.is_discarded()) << line.substr(0, 200);
    seen.emplace(entry["place"], entry["index"]);
  }
  // With 600 lines counted above, 600 distinct pairs mean that no line was lost and none was
  // written twice.
  EXPECT_EQ(seen.size(), lines.size());
}

TEST(PassLog, APathThatCannotTakeALogIsRefusedWithItsReason) {
  test::TTemporaryFolder folder("velmarin-pass-log-paths");
  fs::create_directories(folder.Path / "a-folder");
  // A plain file used as a parent folder below, to be refused just as a missing folder is.
  std::ofstream(folder.Path / "a-file") << "x";
  struct {
    std::string Path;
    std::string Says;  // empty: accepted
  } const cases[] = {
      {(folder.Path / "new.log").string(), ""},
      {(folder.Path / "a-folder").string(), "it is a folder"},
      {(folder.Path / "missing" / "station.log").string(), "its folder does not exist"},
      {(folder.Path / "a-file" / "station.log").string(), "its folder does not exist"},
      {"/dev/null", "not a plain file"},
  };
  for (const auto& c : cases) {
    const std::string problem = CheckPassLogWritable(c.Path);
    if (c.Says.empty()) {
      EXPECT_EQ(problem, "") << c.Path;
    } else {
      EXPECT_NE(problem.find("cannot write the log " + c.Path), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.Says), std::string::npos) << problem;
    }
  }
  // A log that is there already is appended to, never emptied.
  std::ofstream(folder.Path / "old.log") << "{\"earlier\":1}\n";
  // The check comes before the append and must leave the earlier entry in place, or the comparison
  // below finds only the later one.
  EXPECT_EQ(CheckPassLogWritable((folder.Path / "old.log").string()), "");
  EXPECT_EQ(AppendPassLog((folder.Path / "old.log").string(), "{\"later\":2}\n"), "");
  EXPECT_EQ(LinesOf(folder.Path / "old.log"), (std::vector<std::string>{"{\"earlier\":1}", "{\"later\":2}"}));
}

}  // namespace
}  // namespace velmarin
