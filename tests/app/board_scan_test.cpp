// The start-up scan names each board under one index only, even when a board
// comes in ahead of the others while it scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/adapter.h"
#include "run/board_scan.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

// A board plugged in ahead of the others between two indexes moves them on
// by one: the board index 0 has is not listed again under index 1, and no
// index is pinned to it twice. (The plugging itself brings the next scan.)
TEST(BoardScan, ABoardPluggedInAheadOfTheOthersDuringTheScanIsListedOnce) {
  test::TSimRig rig;
  rig.AddBoard("1-1");
  rig.AddBoard("1-2");
  rig.AddBoard("1-3");
  rig.Bus.Unplug("1-1");
  std::vector<std::string> lines;
  const std::array<TScanResult, 4> found = ScanBoards(rig.Link, [&lines, &rig](const std::string& line) {
    lines.push_back(line);
    if (line == "Found board 0...") rig.Bus.Plug("1-1");
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"Found board 0...", "Board 1 not present", "Found board 2...",
                                             "Board 3 not present"}));
  EXPECT_EQ(found[0].Place, "1-2");
  EXPECT_EQ(found[2].Place, "1-3");
  const std::vector<std::string> pins = {rig.Link.Adapter(0)->Place, rig.Link.Adapter(1)->Place,
                                         rig.Link.Adapter(2)->Place, rig.Link.Adapter(3)->Place};
  EXPECT_EQ(pins, (std::vector<std::string>{"1-2", "", "1-3", ""}));
}

}  // namespace
}  // namespace velmarin
