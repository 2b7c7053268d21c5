// The station's view on a terminal, as a small terminal shows it: the table
// fitted to the terminal's width and rows, a failed place's reason cut with
// a mark, the lines said between two redraws above the table where they
// stay, and a resized terminal followed without a stale line.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/message_lines.h"
#include "outputs/station_screen.h"
#include "outputs/station_view.h"
#include "outputs/text_columns.h"
#include "support/terminal_screen.h"

namespace velmarin {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"

TPlaceStatus Waiting(const std::string& place) {
  TPlaceStatus status;
  status.Place = place;
  return status;
}

// A place whose pass began at 1 s and, unless it is updating, ended at
// endedMs.
TPlaceStatus Passed(const std::string& place, TPlaceState state, const std::string& ident, std::uint64_t endedMs = 0,
                    const std::string& reason = "") {
  TPlaceStatus status;
  status.Place = place;
  status.State = state;
  status.Plugged = true;
  status.Ident = ident;
  status.SerialNumber = ident.substr(ident.size() - 4);
  status.PassBeganMs = 1'000;
  status.PassEndedMs = endedMs;
  status.Reason = reason;
  return status;
}

TPlaceStatus Updating(const std::string& place, const std::string& ident, const std::string& step, int percent) {
  TPlaceStatus status = Passed(place, TPlaceState::Updating, ident);
  status.Step = step;
  status.Percent = percent;
  return status;
}

// Four places as a station shows them: updating, updated, waiting, failed.
std::vector<TPlaceStatus> FourPlaces(const std::string& placeName = "1-") {
  return {
      Updating(placeName + "1", "2013-Q4V-1034-1-0066", "RPD", 45),
      Passed(placeName + "2", TPlaceState::Updated, "2011-Q4C-0716-1-0042", 92'000),
      Waiting(placeName + "3"),
      Passed(placeName + "4", TPlaceState::Failed, "2012-Q4S-0911-1-0007", 43'000, "the board was lost during the step"),
  };
}

const std::vector<std::string> kFourAt80 = {
    "1-1  2013-Q4V-1034-1-0066 #0066  RPD 45 %  1:00  updating",
    "1-2  2011-Q4C-0716-1-0042 #0042            1:31  updated",
    "1-3  waiting",
    std::string("1-4  2012-Q4S-0911-1-0007 #0007            0:42  failed: the board was lost du") + kEllipsis,
    "2 boards: 1 updated, 1 failed so far; Ctrl-C stops the station",
};

const std::vector<std::string> kFourAt60 = {
    "1-1 2013-Q4V-1034-1-0066 RPD 45 % 1:00 updating",
    "1-2 2011-Q4C-0716-1-0042          1:31 updated",
    "1-3 waiting",
    std::string("1-4 2012-Q4S-0911-1-0007          0:42 failed: the board w") + kEllipsis,
    "2 boards: 1 updated, 1 failed so far",
};

struct TScreenCase {
  const char* Name;
  TTerminalSize Size;
  std::vector<TPlaceStatus> Places;
  std::vector<std::string> Said;          // lines said between the two redraws
  std::optional<TTerminalSize> Resized;   // the terminal's size from the second redraw on
  std::vector<std::string> Table;         // the table the terminal shows at the end
  std::string Mark = kEllipsis;
};

int Counted(const std::vector<TPlaceStatus>& places, TPlaceState state) {
  return static_cast<int>(std::count_if(places.begin(), places.end(),
                                        [&](const TPlaceStatus& status) { return status.State == state; }));
}

// The view drawn at 1 s and at 61 s, the lines said between the two, and
// what the terminal then shows: the lines said, each whole, and the table
// below them, nothing else: no stale line, no line of the table wrapped or
// wider than the terminal allows.
TEST(StationScreen, TheTableFitsTheTerminalAndTheLinesSaidStayAboveIt) {
  const std::string longReason =
      "the pass log /home/j\xC3\xBCrgen/Pr\xC3\xBC" "fplatz/station/passes.log could not be written: the disk is full";
  const TScreenCase cases[] = {
      {"80x24", {80, 24}, FourPlaces(), {}, std::nullopt, kFourAt80},
      {"60x20", {60, 20}, FourPlaces(), {}, std::nullopt, kFourAt60},
      {"60x20 without UTF-8",
       {60, 20},
       FourPlaces(),
       {},
       std::nullopt,
       {kFourAt60[0], kFourAt60[1], kFourAt60[2], "1-4 2012-Q4S-0911-1-0007          0:42 failed: the board...",
        kFourAt60[4]},
       "..."},
      {"a reason longer than the terminal is wide, with a path of umlauts",
       {100, 30},
       {Passed("1-1", TPlaceState::Updated, "2011-Q4C-0716-1-0042", 92'000),
        Passed("1-4", TPlaceState::Failed, "2012-Q4S-0911-1-0007", 43'000, longReason)},
       {},
       std::nullopt,
       {"1-1  2011-Q4C-0716-1-0042 #0042  1:31  updated",
        std::string("1-4  2012-Q4S-0911-1-0007 #0007  0:42  failed: the pass log /home/j\xC3\xBCrgen/Pr\xC3\xBC"
                    "fplatz/station/passes.") +
            kEllipsis,
        "2 boards: 1 updated, 1 failed so far; Ctrl-C stops the station"}},
      {"an umlaut in a place takes one column",
       {60, 20},
       {Passed("Pr\xC3\xBC" "f-1", TPlaceState::Updated, "2011-Q4C-0716-1-0042", 92'000),
        Passed("Pr\xC3\xBC" "f-2", TPlaceState::Failed, "2012-Q4S-0911-1-0007", 43'000,
               "the board was lost during the step")},
       {},
       std::nullopt,
       {"Pr\xC3\xBC" "f-1 2011-Q4C-0716-1-0042 1:31 updated",
        std::string("Pr\xC3\xBC" "f-2 2012-Q4S-0911-1-0007 0:42 failed: the board was los") + kEllipsis,
        "2 boards: 1 updated, 1 failed so far"}},
      {"lines said between two redraws",
       {80, 24},
       FourPlaces(),
       {"velmarin-update: virtual board folder /srv/Pr\xC3\xBC" "fplatz: copy.vboard is passed over: board files are "
        "named board0.vboard, board1.vboard, ... board999.vboard",
        "velmarin-update: stopping after the board(s) being written; no further board is started"},
       std::nullopt,
       kFourAt80},
      {"narrowed from 80 to 60 columns", {80, 24}, FourPlaces(), {}, TTerminalSize{60, 20}, kFourAt60},
      {"narrowed with a line said", {80, 24}, FourPlaces(), {"velmarin-update: a notice"}, TTerminalSize{60, 20},
       kFourAt60},
      {"widened from 60 to 100 columns",
       {60, 20},
       FourPlaces(),
       {},
       TTerminalSize{100, 30},
       {kFourAt80[0], kFourAt80[1], kFourAt80[2],
        "1-4  2012-Q4S-0911-1-0007 #0007            0:42  failed: the board was lost during the step", kFourAt80[4]}},
      {"more places than rows",
       {80, 8},
       {Waiting("1-1"), Waiting("1-2"), Waiting("1-3"), Waiting("1-4"), Waiting("1-5"), Waiting("1-6"),
        Waiting("1-7"), Waiting("1-8"), Waiting("1-9"), Waiting("1-10")},
       {},
       std::nullopt,
       {"1-1     waiting", "1-2     waiting", "1-3     waiting", "1-4     waiting", "1-5     waiting",
        "5 places more, not shown: the terminal has too few rows",
        "0 boards: 0 updated, 0 failed so far; Ctrl-C stops the station"}},
  };
  for (const TScreenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTerminalSize size = c.Size;
    std::ostringstream output;  // the view and the lines said reach one terminal
    TStationScreen screen(output, [&size] { return size; }, c.Mark);
    TMessageLines messages(output);
    test::TTerminalScreen terminal(size.Columns, size.Rows);
    const auto shown = [&] {
      terminal.Feed(output.str());
      output.str("");
    };
    const TStationTable first{c.Places, Counted(c.Places, TPlaceState::Updated),
                              Counted(c.Places, TPlaceState::Failed), 1'000};
    screen.Draw(first);
    shown();
    messages.Show(&screen);
    for (const std::string& line : c.Said) messages.Say(line);
    shown();
    if (c.Resized) {
      size = *c.Resized;
      terminal.Resize(size.Columns, size.Rows);
    }
    TStationTable second = first;
    second.NowMs = 61'000;
    screen.Draw(second);
    messages.Show(nullptr);
    shown();

    std::vector<std::string> expected = c.Said;
    expected.insert(expected.end(), c.Table.begin(), c.Table.end());
    EXPECT_EQ(terminal.Lines(), expected);
    const std::vector<test::TTerminalScreen::TRow> rows = terminal.Rows();
    ASSERT_GE(rows.size(), c.Table.size());
    for (std::size_t n = rows.size() - c.Table.size(); n < rows.size(); ++n) {
      EXPECT_FALSE(rows[n].Wrapped) << rows[n].Text;
      EXPECT_LT(rows[n].Cells, static_cast<std::size_t>(size.Columns)) << rows[n].Text;
    }
  }
}

// An idle station sends the terminal nothing; a changed view is drawn over
// the old one in place.
TEST(StationScreen, AnUnchangedViewIsNotSentAgain) {
  std::ostringstream output;
  TStationScreen screen(output, [] { return TTerminalSize{80, 24}; }, kEllipsis);
  const TStationTable table{{Waiting("1-1")}, 0, 0, 1'000};
  screen.Draw(table);
  EXPECT_EQ(output.str(), "\r\x1b[2K1-1     waiting\n\r\x1b[2K0 boards: 0 updated, 0 failed so far; Ctrl-C stops the station\n");
  output.str("");
  screen.Draw(table);
  EXPECT_EQ(output.str(), "");
  screen.Draw({{Passed("1-1", TPlaceState::Updated, "2011-Q4C-0716-1-0042", 92'000)}, 1, 0, 2'000});
  EXPECT_EQ(output.str().rfind("\r\x1b[2A", 0), 0u) << output.str();
}

// Without a view the lines said go straight on, each a line.
TEST(StationScreen, LinesSaidWithoutAViewGoStraightOn) {
  std::ostringstream errors;
  TMessageLines messages(errors);
  messages.Say("velmarin-update: a notice");
  TStationScreen screen(errors, [] { return TTerminalSize{80, 24}; }, kEllipsis);
  messages.Show(&screen);
  // A view not drawn yet has nothing to take away.
  messages.Say("velmarin-update: before the table");
  messages.Show(nullptr);
  messages.Say("velmarin-update: after it");
  EXPECT_EQ(errors.str(), "velmarin-update: a notice\nvelmarin-update: before the table\nvelmarin-update: after it\n");
}

TEST(TextColumns, ACharacterTakesTheColumnsATerminalGivesIt) {
  const struct {
    std::string Text;
    std::size_t Columns;
  } cases[] = {
      {"1-4", 3},
      {"Pr\xC3\xBC" "fplatz", 9},        // ü: two bytes, one column
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},   // 日本: wide
      {"e\xCC\x81", 1},                  // e and a combining acute accent
      {kEllipsis, 1},
      {"\xFF" "a", 2},                   // a byte that is no character
  };
  for (const auto& c : cases) EXPECT_EQ(TextColumns(c.Text), c.Columns) << c.Text;
}

TEST(TextColumns, ACutEndsWithTheMarkAndSplitsNoCharacter) {
  const struct {
    std::string Text;
    std::size_t Columns;
    std::string Mark;
    std::string Cut;
  } cases[] = {
      {"the board was lost", 18, kEllipsis, "the board was lost"},
      {"the board was lost", 10, kEllipsis, std::string("the board") + kEllipsis},
      {"the board was lost", 13, "...", "the board..."},  // the space before the mark is left out
      {"Pr\xC3\xBC" "fplatz 1", 6, kEllipsis, std::string("Pr\xC3\xBC" "fp") + kEllipsis},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 5, kEllipsis, std::string("\xE6\x97\xA5\xE6\x9C\xAC") + kEllipsis},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 4, kEllipsis, std::string("\xE6\x97\xA5") + kEllipsis},
      {"updated", 2, "...", "up"},  // no room for the mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutToColumns(c.Text, c.Columns, c.Mark), c.Cut) << c.Text << " in " << c.Columns;
    EXPECT_LE(TextColumns(CutToColumns(c.Text, c.Columns, c.Mark)), c.Columns);
  }
}

}  // namespace
}  // namespace velmarin
