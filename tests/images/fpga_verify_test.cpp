// Reading the configuration device back after the RPD step has written it.
#include <gtest/gtest.h>

#include "board/board_registry.h"
#include "board/epcs_access.h"
#include "images/fpga_update.h"
#include "link/board_link.h"
#include "sim/board_profile.h"
#include "support/recording_host.h"
#include "support/sim_rig.h"

namespace velmarin {
namespace {

struct VerifyRig {
  test::TSimRig rig;
  test::TRecordingHost host;
  sim::TVirtualBoard* board = nullptr;

  explicit VerifyRig(const char* profileName) {
    const sim::TBoardProfile profile = *sim::FindProfile(profileName);
    board = &rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(*board, profile);
    EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
    rig.Bus.Transcript().Clear();
    host.Verify = true;
  }
  void Run() { UpdateRpdBody(rig.Link, host); }
  bool Logged(const std::string& prefix) const {
    for (const std::string& line : host.Lines) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::string LineStarting(const std::string& prefix) const {
    for (const std::string& line : host.Lines) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
  }
};

// Every generation: the read-back finds what was written, says how much and
// how long, and runs the gauge's second half.
TEST(VerifyRpd, AWrittenImageReadsBackAsWritten) {
  for (const char* profile : {"standard-ci", "standard-cii", "standard-ciii-rev16"}) {
    VerifyRig r(profile);
    r.Run();
    EXPECT_FALSE(r.host.Failed) << profile;
    const std::string line = r.LineStarting("   verified ");
    ASSERT_FALSE(line.empty()) << profile;
    EXPECT_NE(line.find(" bytes in "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), " s") << line;
    // Writing fills the first half of the gauge, reading back the second.
    ASSERT_FALSE(r.host.Progress.empty());
    EXPECT_EQ(r.host.Progress.back(), 100);
    EXPECT_NE(std::find(r.host.Progress.begin(), r.host.Progress.end(), 50), r.host.Progress.end()) << profile;
    EXPECT_TRUE(std::is_sorted(r.host.Progress.begin() + 1, r.host.Progress.end())) << profile;
  }
}

// The read instruction with address 0 and one read command per byte, all in
// one chip select; without the option nothing is read back.
TEST(VerifyRpd, ReadsWithinOneChipSelectAndOnlyWhenAsked) {
  VerifyRig r("standard-cii");
  r.Run();
  const auto blocks = r.rig.Bus.Transcript().CommandBlocks();
  const std::vector<std::vector<std::uint8_t>> start = {{0x7D, 0x40}, {0x7B, 0x03}, {0x7B, 0x00}, {0x7B, 0x00},
                                                        {0x7B, 0x00}};
  auto found = std::search(blocks.begin(), blocks.end(), start.begin(), start.end());
  ASSERT_NE(found, blocks.end());
  std::size_t reads = 0;
  auto it = found + static_cast<std::ptrdiff_t>(start.size());
  for (; it != blocks.end() && *it == std::vector<std::uint8_t>{0x7C}; ++it) ++reads;
  ASSERT_NE(it, blocks.end());
  EXPECT_EQ(*it, (std::vector<std::uint8_t>{0x7D, 0x48})) << "deselected right after the last byte";
  const std::string line = r.LineStarting("   verified ");
  EXPECT_EQ(line.rfind("   verified " + std::to_string(reads) + " bytes in ", 0), 0u) << line;
  EXPECT_EQ(reads % 256, 0u);

  VerifyRig plain("standard-cii");
  plain.host.Verify = false;
  plain.Run();
  const auto plainBlocks = plain.rig.Bus.Transcript().CommandBlocks();
  EXPECT_EQ(std::search(plainBlocks.begin(), plainBlocks.end(), start.begin(), start.end()), plainBlocks.end());
  EXPECT_FALSE(plain.Logged("   verified "));
}

// A stored bit that did not hold, in a written page or in a page left erased:
// the step fails naming the first address and the count.
TEST(VerifyRpd, ACorruptedByteFailsTheStepWithItsAddress) {
  VerifyRig probe("standard-cii");
  probe.Run();
  const std::vector<std::uint8_t>& written = probe.board->Epcs.Memory(probe.rig.Clock.NowNs());
  // The first erased byte inside the image: a byte of a page skipped or of a
  // page's tail left at 0xFF.
  std::uint32_t erased = 0;
  while (erased < written.size() && written[erased] != 0xFF) ++erased;
  ASSERT_LT(erased, 0x20000u);

  struct TCase {
    std::uint32_t Address;
    const char* Expected;
  };
  char erasedText[64];
  std::snprintf(erasedText, sizeof erasedText, "   verification failed: 1 bytes differ, the first at 0x%06X (",
                static_cast<unsigned>(erased));
  const TCase cases[] = {{0x000123, "   verification failed: 1 bytes differ, the first at 0x000123 ("},
                         {erased, erasedText}};
  for (const TCase& c : cases) {
    VerifyRig r("standard-cii");
    r.board->Epcs.CorruptAfterProgramming = c.Address;
    r.Run();
    EXPECT_TRUE(r.host.Failed);
    EXPECT_TRUE(r.Logged(c.Expected)) << c.Expected << "\n" << r.host.Lines.back();
    EXPECT_FALSE(r.Logged("   verified "));
  }
}

// A read of the read-back refused by the driver: nothing is taken as verified.
TEST(VerifyRpd, AReadBackThatCannotBeMadeFailsTheStep) {
  VerifyRig whole("standard-cii");
  whole.Run();
  ASSERT_FALSE(whole.host.Failed);
  const std::uint64_t requests = whole.board->RequestsReceived;
  // Near the end of the run the step is reading back.
  VerifyRig refused("standard-cii");
  refused.board->Faults.Refusals.push_back({0, 31, requests - 20, 1});
  refused.Run();
  EXPECT_TRUE(refused.host.Failed);
  EXPECT_TRUE(refused.Logged("   configuration device could not be read back, update aborted"));
  EXPECT_FALSE(refused.Logged("   verified "));
}

}  // namespace
}  // namespace velmarin
