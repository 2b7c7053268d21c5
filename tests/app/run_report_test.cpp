// The report file: written whole beside its name and put in its place, over
// an earlier report too (on Windows as well, where a plain rename refuses
// to), and checked before a run.
#include <gtest/gtest.h>

#include <fstream>

#include "outputs/run_report.h"
#include "support/file_bytes.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using test::FileBytes;

TEST(RunReport, ReplacesAnEarlierReportAndLeavesNothingBeside) {
  test::TTemporaryFolder folder("velmarin-report");
  fs::create_directories(folder.Path);
  const fs::path file = folder.Path / "run.json";
  std::ofstream(file) << "an earlier report";
  TRunRecord record;
  record.Program = "velmarin-update test";
  record.Result = "ok";
  EXPECT_EQ(CheckReportWritable(file.string()), "");
  EXPECT_EQ(WriteRunReport(record, file.string()), "");
  EXPECT_EQ(FileBytes(file), RunReportJson(record));
  record.Result = "failed";
  EXPECT_EQ(WriteRunReport(record, file.string()), "");
  EXPECT_EQ(FileBytes(file), RunReportJson(record));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1);

  EXPECT_NE(CheckReportWritable((folder.Path / "missing" / "run.json").string()), "");
  EXPECT_NE(CheckReportWritable(folder.Path.string()), "") << "a folder is no report file";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1) << "no probe left";
}

}  // namespace
}  // namespace velmarin
