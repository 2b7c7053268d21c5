// Boards that come and go, as a program sees them: arrivals and removals by
// place, a board's own re-enumeration no change, a held place kept back.
#include <gtest/gtest.h>

#include <deque>

#include "run/board_changes.h"
#include "link/adapter.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/scripted_watch.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

std::string PathAt(const char* ids, const std::string& place) {
  return std::string("\\\\?\\usb#") + ids + "#" + place + "#{36fc9e60-c465-11cf-8056-444553540000}";
}
std::string Board(const std::string& place) { return PathAt("vid_6e2d&pid_1802", place); }
std::string Bare(const std::string& place) { return PathAt("vid_04b4&pid_8613", place); }

using test::TScriptedWatch;

std::string Changes(const std::vector<TBoardChange>& changes) {
  std::string text;
  for (const TBoardChange& change : changes) text += (change.Arrived ? "+" : "-") + change.Place + " ";
  return text;
}

TEST(BoardChanges, ReportsWhatDiffersBetweenLooksByPlace) {
  struct {
    const char* what;
    std::vector<std::vector<std::string>> lists;  // at the start, then at each look
    std::vector<std::string> seen;                // the changes of each look
  } const cases[] = {
      {"nothing changes", {{Board("1-1")}, {Board("1-1")}}, {""}},
      {"a board plugged in", {{Board("1-1")}, {Board("1-1"), Board("1-3")}}, {"+1-3 "}},
      {"a board pulled out", {{Board("1-1"), Board("1-3")}, {Board("1-1")}}, {"-1-3 "}},
      {"in, then out again", {{}, {Board("1-2")}, {}}, {"+1-2 ", "-1-2 "}},
      {"out and in between two looks: the same place, no change",
       {{Board("1-2")}, {Board("1-2")}},
       {""}},
      {"re-enumerating with the controller's own ids", {{Board("1-2")}, {Bare("1-2")}, {Board("1-2")}}, {"", ""}},
      {"removals before arrivals, each in list order",
       {{Board("1-1"), Board("1-2")}, {Board("1-3"), Board("1-4")}},
       {"-1-1 -1-2 +1-3 +1-4 "}},
      {"devices that are no boards are not seen",
       {{Board("1-1")}, {Board("1-1"), PathAt("vid_046d&pid_c52b", "1-5"), "\\\\.\\PONTIX-0"}},
       {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBoardChanges changes(std::make_unique<TScriptedWatch>(
        std::deque<std::vector<std::string>>(c.lists.begin(), c.lists.end())));
    for (const std::string& expected : c.seen) EXPECT_EQ(Changes(changes.Take()), expected);
  }
}

TEST(BoardChanges, AHeldPlaceIsReportedOnlyWhenReleased) {
  struct {
    const char* what;
    std::vector<std::vector<std::string>> lists;  // start, then looks while held, then the look after release
    std::string afterRelease;
  } const cases[] = {
      {"the pass's board goes and comes back", {{Board("1-2")}, {}, {Bare("1-2")}, {Board("1-2")}}, ""},
      {"the pass's board is pulled out for good", {{Board("1-2")}, {}, {}, {}}, "-1-2 "},
      {"a board arrives at the held place", {{}, {Board("1-2")}, {Board("1-2")}, {Board("1-2")}}, "+1-2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBoardChanges changes(std::make_unique<TScriptedWatch>(
        std::deque<std::vector<std::string>>(c.lists.begin(), c.lists.end())));
    changes.Hold("1-2");
    EXPECT_EQ(Changes(changes.Take()), "");
    EXPECT_EQ(Changes(changes.Take()), "");
    changes.Release("1-2");
    EXPECT_EQ(Changes(changes.Take()), c.afterRelease);
  }
}

// A removal tells whether the board went while its place was held (pulled
// out in the middle of its pass) or after the hold ended; a board that went
// and came back while held, then was pulled out, went after.
TEST(BoardChanges, ARemovalSaysWhetherTheBoardWentWhileHeld) {
  struct {
    const char* what;
    std::vector<std::vector<std::string>> lists;  // start, two looks while held, the look after release
    bool duringHold;
  } const cases[] = {
      {"pulled out in the middle of its pass", {{Board("1-2")}, {Board("1-2")}, {}, {}}, true},
      {"pulled out once its pass had ended", {{Board("1-2")}, {Board("1-2")}, {Board("1-2")}, {}}, false},
      {"gone and back while held, pulled out after", {{Board("1-2")}, {}, {Board("1-2")}, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBoardChanges changes(std::make_unique<TScriptedWatch>(
        std::deque<std::vector<std::string>>(c.lists.begin(), c.lists.end())));
    changes.Hold("1-2");
    EXPECT_EQ(Changes(changes.Take()), "");
    EXPECT_EQ(Changes(changes.Take()), "");
    changes.Release("1-2");
    const std::vector<TBoardChange> after = changes.Take();
    ASSERT_EQ(Changes(after), "-1-2 ");
    EXPECT_EQ(after[0].DuringHold, c.duringHold);
  }
}

// Other places are seen while one is held, and the places stay in list order.
TEST(BoardChanges, OtherPlacesAreSeenWhileOneIsHeld) {
  TBoardChanges changes(std::make_unique<TScriptedWatch>(std::deque<std::vector<std::string>>{
      {Board("1-1"), Board("1-2")}, {Board("1-1"), Board("1-3")}, {Board("1-2"), Board("1-3")}}));
  changes.Hold("1-2");
  EXPECT_EQ(Changes(changes.Take()), "+1-3 ");
  EXPECT_EQ(changes.Places(), (std::vector<std::string>{"1-1", "1-2", "1-3"}));
  changes.Release("1-2");
  EXPECT_EQ(Changes(changes.Take()), "-1-1 ");
  EXPECT_EQ(changes.Places(), (std::vector<std::string>{"1-2", "1-3"}));
  EXPECT_EQ(changes.PathAt("1-3"), Board("1-3"));
  EXPECT_EQ(changes.PathAt("1-1"), "");
}

// Through the device seam of this platform (the board driver's interface
// list on Windows): boards pulled out and plugged in on the bus are seen,
// and looking opens none of them.
TEST(BoardChanges, FollowsTheBusWithoutOpeningABoard) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("mixed"));
  TBoardChanges changes(rig.Platform.Devices);
  const std::vector<std::string> places = changes.Places();
  ASSERT_EQ(places.size(), 4u);
  std::vector<sim::TVirtualBoard*> boards = rig.Bus.Boards();
  rig.Bus.Unplug(boards[1]->Name());
  const std::vector<TBoardChange> removed = changes.Take();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_FALSE(removed[0].Arrived);
  EXPECT_EQ(removed[0].Place, places[1]);
  rig.Bus.Plug(boards[1]->Name());
  const std::vector<TBoardChange> back = changes.Take();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].Arrived);
  EXPECT_EQ(back[0].Place, places[1]);
  EXPECT_EQ(DevicePlace(back[0].Path), places[1]);
  for (sim::TVirtualBoard* board : boards) EXPECT_EQ(board->OpensTried, 0) << board->Name();
}

}  // namespace
}  // namespace velmarin
