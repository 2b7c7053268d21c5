// --list: every board on the bus with its place and what it is, or why it
// could not be read; the boards are left as they were found.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "outputs/board_listing.h"
#include "run/board_scan.h"
#include "board/board_registry.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

TEST(BoardListing, NamesEachBoardByItsPlaceWithWhatItIs) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("mixed"));
  const auto eeprom = rig.Bus.Boards()[0]->Eeprom.Bytes();
  std::vector<TListedBoard> boards;
  ASSERT_TRUE(ListBoardsOnBus(rig.Link, boards));
  ASSERT_EQ(boards.size(), 4u);
  EXPECT_EQ(boards[0].Place, DevicePlace(rig.Bus.Boards()[0]->InterfacePath()));
  EXPECT_EQ(boards[0].Index, 0);
  EXPECT_EQ(boards[0].Ident, "2013-Q4V-1034-1-0066");
  EXPECT_EQ(boards[0].SerialNumber, "0066");
  EXPECT_EQ(boards[0].Family, "Velmarin PCM");
  EXPECT_EQ(boards[0].Generation, "CIII");
  EXPECT_EQ(boards[0].Firmware, "0.8.54");
  EXPECT_EQ(boards[1].Index, 1);
  EXPECT_EQ(boards[1].Problem, "a controller without firmware");
  EXPECT_EQ(boards[2].Generation, "CII");
  EXPECT_EQ(boards[3].Family, "Velmarin DA");
  const std::string text = BoardListText(boards);
  EXPECT_NE(text.find(boards[0].Place + "  board 0  2013-Q4V-1034-1-0066  serial 0066  Velmarin PCM  CIII  firmware "
                                        "0.8.54\n"),
            std::string::npos)
      << text;
  const nlohmann::json list = nlohmann::json::parse(BoardListJson(boards));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]["problem"], "a controller without firmware");
  EXPECT_TRUE(list[1]["ident"].is_null());
  // Nothing was written, nothing is left open, and index 0 is the first board again.
  EXPECT_EQ(rig.Bus.Boards()[0]->Eeprom.Bytes(), eeprom);
  for (int n = 0; n < 4; ++n) EXPECT_FALSE(IsBoardOpen(rig.Link, n)) << n;
  EXPECT_EQ(ScanBoard(rig.Link, 0).Ident, "2013-Q4V-1034-1-0066");
}

// A board another program holds keeps its index, as the start-up scan and a
// run by index count it: the boards after it keep theirs, and their places.
TEST(BoardListing, ABoardHeldElsewhereKeepsItsIndex) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("two"));
  std::uint32_t error = 0;
  const DeviceHandle held = rig.Bus.Open(rig.Bus.Boards()[0]->InterfacePath(), error);
  std::vector<TListedBoard> boards;
  ASSERT_TRUE(ListBoardsOnBus(rig.Link, boards));
  rig.Bus.Close(held);
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].Index, 0);
  EXPECT_EQ(boards[0].Problem, "held by another program (32)");
  EXPECT_EQ(boards[1].Index, 1);
  EXPECT_EQ(boards[1].Ident, "2005-Q4C-1034-2-0123");
  EXPECT_EQ(boards[1].Place, DevicePlace(rig.Bus.Boards()[1]->InterfacePath()));
  EXPECT_NE(BoardListText(boards).find("board 0  held by another program (32)"), std::string::npos);
}

TEST(BoardListing, NoBoardsIsAnEmptyList) {
  test::TSimRig rig;
  std::vector<TListedBoard> boards{TListedBoard{}};
  ASSERT_TRUE(ListBoardsOnBus(rig.Link, boards));
  EXPECT_TRUE(boards.empty());
  EXPECT_EQ(BoardListText(boards), "");
  EXPECT_EQ(BoardListJson(boards), "[]\n");
}

}  // namespace
}  // namespace velmarin
