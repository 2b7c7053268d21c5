// A station's bookkeeping: one pass per plugging, never two at one place,
// the states each place shows.
#include <gtest/gtest.h>

#include <sstream>

#include "modes/station_book.h"
#include "outputs/station_view.h"

namespace velmarin {
namespace {

// A story told in words, one event a word:
//   +P  a board plugged in at P        -P  a board unplugged from P
//   ok:P / fail:P  the pass at P ended   stop  the station is stopping
// After every event the station takes the passes due; the story's result
// is the places each pass began at, in order, and each place's state.
struct TStory {
  const char* Name;
  std::vector<std::string> Watched;
  const char* Events;
  const char* Passes;  // the places passes began at, in order
  const char* States;  // "PLACE=state ..." at the end
};

const char* StateName(TPlaceState state) {
  switch (state) {
    case TPlaceState::Waiting: return "waiting";
    case TPlaceState::Updating: return "updating";
    case TPlaceState::Updated: return "updated";
    case TPlaceState::Failed: return "failed";
  }
  return "?";
}

class StationBook : public ::testing::TestWithParam<TStory> {};

TEST_P(StationBook, TellsWhichBoardGetsAPassAndWhen) {
  const TStory& story = GetParam();
  TStationBook book(story.Watched);
  std::istringstream events(story.Events);
  std::string passes;
  bool stopping = false;
  std::uint64_t now = 0;
  for (std::string event; events >> event;) {
    now += 1000;
    if (event == "stop") {
      stopping = true;
    } else if (event[0] == '+') {
      book.Plugged(event.substr(1));
    } else if (event[0] == '-') {
      book.Unplugged(event.substr(1));
    } else if (event.starts_with("ok:") || event.starts_with("fail:")) {
      const bool ok = event.starts_with("ok:");
      book.PassEnded(event.substr(ok ? 3 : 5), ok, "the board was lost during the step", now);
    }
    for (const std::string& place : book.TakeDue(now, stopping)) passes += (passes.empty() ? "" : " ") + place;
  }
  std::string states;
  for (const TPlaceStatus& status : book.Places()) {
    states += (states.empty() ? "" : " ") + status.Place + "=" + StateName(status.State);
  }
  EXPECT_EQ(passes, story.Passes);
  EXPECT_EQ(states, story.States);
}

const TStory kStories[] = {
    {"APluggedBoardIsUpdatedOnce", {}, "+1-1 ok:1-1", "1-1", "1-1=updated"},
    {"ABoardLeftPluggedIsNotUpdatedAgain", {}, "+1-1 ok:1-1 +1-1 +1-1", "1-1", "1-1=updated"},
    {"TwoBoardsAtOnceBothBegin", {}, "+1-1 +1-2", "1-1 1-2", "1-1=updating 1-2=updating"},
    {"ANewBoardAtAnEmptiedPlaceIsUpdated", {}, "+1-3 ok:1-3 -1-3 +1-3 ok:1-3", "1-3 1-3", "1-3=updated"},
    {"AFailedBoardStaysFailedUntilReplugged", {}, "+1-2 fail:1-2", "1-2", "1-2=failed"},
    {"AFailedBoardReplugggedIsTriedAgain", {}, "+1-2 fail:1-2 -1-2 +1-2 ok:1-2", "1-2 1-2", "1-2=updated"},
    // Re-enumerating after the loader: gone and back during its own pass.
    {"ABoardReEnumeratingDuringItsPassIsNoNewPlugging", {}, "+1-1 -1-1 +1-1 ok:1-1", "1-1", "1-1=updated"},
    {"ABoardUnpluggedDuringItsPassLeavesThePlaceWaiting", {}, "+1-1 -1-1 fail:1-1", "1-1", "1-1=waiting"},
    {"NoSecondPassWhileOneRuns", {}, "+1-1 -1-1 +1-1 -1-1 +1-1", "1-1", "1-1=updating"},
    {"OnlyTheWatchedPlacesAreServed", {"1-2", "1-4"}, "+1-1 +1-2 +1-3", "1-2", "1-2=updating 1-4=waiting"},
    {"NoPassBeginsOnceStopping", {}, "+1-1 stop +1-2 ok:1-1", "1-1", "1-1=updated 1-2=waiting"},
    {"AnUnpluggedBoardThatWasNeverUpdatedIsForgotten", {}, "stop +1-1 -1-1", "", "1-1=waiting"},
};

INSTANTIATE_TEST_SUITE_P(Stories, StationBook, ::testing::ValuesIn(kStories),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(StationBookCounts, EveryEndedPassIsCountedOnceAndTheSummarySaysSo) {
  TStationBook book({});
  book.Plugged("1-1");
  book.Plugged("1-2");
  ASSERT_EQ(book.TakeDue(0, false).size(), 2u);
  book.PassEnded("1-1", true, "", 5);
  book.PassEnded("1-2", false, "the board was lost during the step", 5);
  // An end told twice, or for a place without a pass, counts nothing.
  book.PassEnded("1-2", false, "again", 6);
  book.PassEnded("1-3", true, "", 6);
  EXPECT_FALSE(book.Busy());
  EXPECT_EQ(StationSummary(book.PassesUpdated(), book.PassesFailed()), "2 boards: 1 updated, 1 failed");
  EXPECT_EQ(StationSummary(0, 0), "0 boards: 0 updated, 0 failed");
  EXPECT_EQ(StationSummary(1, 0), "1 board: 1 updated, 0 failed");
}

TEST(StationView, EachPlaceShowsItsBoardStepTimeAndState) {
  TStationBook book({"1-1", "1-2", "1-3", "1-4"});
  for (const char* place : {"1-2", "1-3", "1-4"}) book.Plugged(place);
  book.TakeDue(1'000, false);
  book.NoteBoard("1-2", "2013-Q4V-1034-1-0066");
  book.NoteStep("1-2", "RPD");
  book.NotePercent("1-2", 45);
  book.NoteBoard("1-3", "2011-Q4C-0716-1-0042");
  book.PassEnded("1-3", true, "", 92'000);
  book.NoteBoard("1-4", "2012-Q4S-0911-1-0007");
  book.PassEnded("1-4", false, "the board was lost during the step", 43'000);
  // On a terminal wide and high enough for every line whole.
  const std::vector<std::string> lines = FitStationLines(
      {book.Places(), book.PassesUpdated(), book.PassesFailed(), 84'000}, {{1000, 1000}, "..."});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "1-1     waiting");
  struct {
    std::size_t Line;
    std::vector<std::string> Shows;
  } const cases[] = {
      {1, {"1-2 ", "2013-Q4V-1034-1-0066 #0066", "RPD 45 %", "1:23", "updating"}},
      {2, {"1-3 ", "2011-Q4C-0716-1-0042 #0042", "1:31", "updated"}},
      {3, {"1-4 ", "2012-Q4S-0911-1-0007 #0007", "0:42", "failed: the board was lost during the step"}},
  };
  for (const auto& c : cases) {
    for (const std::string& text : c.Shows) EXPECT_NE(lines[c.Line].find(text), std::string::npos) << lines[c.Line];
  }
  EXPECT_EQ(lines[2].find("RPD"), std::string::npos) << "an ended pass shows no step: " << lines[2];
  EXPECT_EQ(lines[4], "2 boards: 1 updated, 1 failed so far; Ctrl-C stops the station");
}

TEST(StationView, ARedrawGoesBackOverTheLinesDrawnBefore) {
  EXPECT_EQ(StationRedraw({"a", "b"}, 0), "\r\x1b[2Ka\n\r\x1b[2Kb\n");
  EXPECT_EQ(StationRedraw({"a", "b"}, 2), "\r\x1b[2A\r\x1b[2Ka\n\r\x1b[2Kb\n");
  // Fewer lines than before: what is left below is erased.
  EXPECT_EQ(StationRedraw({"a"}, 2), "\r\x1b[2A\r\x1b[2Ka\n\x1b[J");
}

}  // namespace
}  // namespace velmarin
