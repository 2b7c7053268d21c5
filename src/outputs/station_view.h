#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "modes/station_book.h"
#include "platform/process/terminal.h"

namespace velmarin {

// A place's line in a station's view: the place, the board's ident and
// serial number, the running step and its percent, the pass's time and the
// state, failed with its reason:
//   "1-3     2013-Q4V-1034-1-0066 #0066  RPD 45 %        1:23  updating"
std::string StationLine(const TPlaceStatus& status, std::uint64_t nowMs);

// What redraws the view on a terminal: up over the lines drawn before
// (drawnBefore of them), each line drawn again over what it said.
std::string StationRedraw(const std::vector<std::string>& lines, std::size_t drawnBefore);

// What the view shows: the places and the passes so far, at a moment.
struct TStationTable {
  std::vector<TPlaceStatus> Places;
  int Updated = 0;
  int Failed = 0;
  std::uint64_t NowMs = 0;
};

// The terminal a view is drawn on: its size, and the mark that ends a line
// cut to fit ("…" where the terminal shows UTF-8, else "...").
struct TViewShape {
  TTerminalSize Size;
  std::string CutMark = "...";
};

// The view's lines as they fit the terminal. Each takes at most one column
// less than its width (a terminal may wrap a line that fills its last
// column), its columns packed closer on a narrow terminal and, when that is
// not enough, a failed place's reason cut with the mark (its whole reason is
// in the pass log and the report); every column counts as many as the
// terminal shows ("ü" one). At most one line less than the terminal's rows:
// places beyond them are counted on a line of their own.
std::vector<std::string> FitStationLines(const TStationTable& table, const TViewShape& shape);

// The rows lines take on a terminal this many columns wide, each line that
// is wider wrapping onto further rows (as a terminal re-wraps its lines when
// it is narrowed).
std::size_t RowsTaken(const std::vector<std::string>& lines, int columns);

// What the terminal shows of a view: its lines as drawn, the cursor at the
// start of the row below them, and the width they were drawn at (0: none
// drawn yet).
struct TViewDrawn {
  std::vector<std::string> Lines;
  int Columns = 0;
};

// How the terminal goes from what it shows to the view's new lines: Erase
// takes the view away (empty when the lines are drawn over the old ones),
// Draw draws the lines below what was printed since Erase; Drawn is what the
// terminal then shows. With messagesBetween, messages go between the two and
// stay above the view. After a change of width the view is erased whole,
// counting the rows its old lines take at the new width. Lines wider than
// the terminal are cut, as FitStationLines cuts them.
struct TViewFrame {
  std::string Erase;
  std::string Draw;
  TViewDrawn Drawn;
};
TViewFrame StationFrame(const TViewDrawn& drawn, const std::vector<std::string>& lines, const TViewShape& shape,
                        bool messagesBetween);

}  // namespace velmarin
