// Recordings made before the update engine published its events replay on
// today's program: the same requests, answered from the recording, print
// the same lines. The one change: a failed run's closing message now shows
// its reason beneath its own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_bytes.h"
#include "support/programs/program_run.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

const fs::path kFolder = fs::path(VELMARIN_SOURCE_DIR) / "tests" / "e2e" / "earlier_recordings";

TEST(EarlierRecording, ReplaysWithTheLinesItPrintedWhenItWasMade) {
  struct {
    const char* Name;
    int Status;
    const char* ReasonBeneath;  // the reason a failed run's closing message now shows
  } const cases[] = {
      {"cii-flashdata", 0, nullptr},
      {"rev16-rpd-verified", 0, nullptr},
      {"ci-firmware", 0, nullptr},
      {"bare-fails", 1, "the controller has no firmware yet: update the firmware alone first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string expected = test::FileBytes(kFolder / (std::string(c.Name) + ".out"));
    ASSERT_FALSE(expected.empty());
    if (c.ReasonBeneath != nullptr) {
      const std::string message = "During the update process an error has occured!\n";
      const std::size_t at = expected.find(message);
      ASSERT_NE(at, std::string::npos);
      expected.insert(at + message.size(), std::string("\n") + c.ReasonBeneath + "\n");
    }
    const test::TProgramRun run = test::RunCommandLine("'" + std::string(VELMARIN_CONSOLE_PROGRAM) + "' --replay '" +
                                                       (kFolder / (std::string(c.Name) + ".vrec")).string() +
                                                       "' 2>/dev/null");
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_EQ(run.Output, expected);
  }
}

}  // namespace
}  // namespace velmarin
