#include "outputs/station_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "outputs/text_columns.h"

namespace velmarin {
namespace {

std::string Minutes(std::uint64_t ms) {
  const std::uint64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  return text;
}

// Padded to columns as the terminal counts them.
std::string PaddedToColumns(std::string text, std::size_t columns) {
  const std::size_t used = TextColumns(text);
  if (used < columns) text.append(columns - used, ' ');
  return text;
}

// A place's line in its parts, the state last: what is cut when the line
// does not fit.
struct TPlaceCells {
  std::string Place;
  bool Waiting = false;
  std::string Ident;   // or "(no ident yet)"
  std::string Serial;  // " #0066", or empty
  std::string Step;    // "RPD 45 %" while updating
  std::string Time;
  std::string State;   // "failed: the board was lost during the step"
};

TPlaceCells CellsOf(const TPlaceStatus& status, std::uint64_t nowMs) {
  TPlaceCells cells;
  cells.Place = status.Place;
  cells.Waiting = status.State == TPlaceState::Waiting;
  if (cells.Waiting) {
    cells.State = "waiting";
    return cells;
  }
  cells.Ident = status.Ident.empty() ? std::string("(no ident yet)") : status.Ident;
  if (!status.SerialNumber.empty()) cells.Serial = " #" + status.SerialNumber;
  if (status.State == TPlaceState::Updating && !status.Step.empty()) {
    cells.Step = status.Step + (status.Percent >= 0 ? " " + std::to_string(status.Percent) + " %" : "");
  }
  const std::uint64_t until = status.State == TPlaceState::Updating ? nowMs : status.PassEndedMs;
  cells.Time = Minutes(until >= status.PassBeganMs ? until - status.PassBeganMs : 0);
  switch (status.State) {
    case TPlaceState::Updating: cells.State = "updating"; break;
    case TPlaceState::Updated: cells.State = "updated"; break;
    case TPlaceState::Failed:
      cells.State = status.Reason.empty() ? std::string("failed") : "failed: " + status.Reason;
      break;
    case TPlaceState::Waiting: break;
  }
  return cells;
}

// The widths of the columns before the state, each with the gap after it
// (a step column of 0 when no place shows a step), and whether serial
// numbers show.
struct TLayout {
  std::size_t Place = 0, Board = 0, Step = 0, Time = 0;
  bool Serials = true;
};

// The layouts from the widest to the narrowest: the view as it always was,
// then its columns packed to what they hold with two spaces between them,
// without the serial numbers (the ident ends with the serial number), and
// with one space between them.
std::vector<TLayout> Layouts(const std::vector<TPlaceCells>& places) {
  std::size_t place = 0, board = 0, ident = 0, step = 0, time = 0;
  for (const TPlaceCells& cells : places) {
    place = std::max(place, TextColumns(cells.Place));
    if (cells.Waiting) continue;
    board = std::max(board, TextColumns(cells.Ident + cells.Serial));
    ident = std::max(ident, TextColumns(cells.Ident));
    step = std::max(step, TextColumns(cells.Step));
    time = std::max(time, TextColumns(cells.Time));
  }
  const auto packed = [&](std::size_t gap, bool serials) {
    return TLayout{place + gap, (serials ? board : ident) + gap, step > 0 ? step + gap : 0, time + gap, serials};
  };
  return {
      TLayout{std::max<std::size_t>(8, place + 1), std::max<std::size_t>(29, board + 1),
              std::max<std::size_t>(23, step + 1), std::max<std::size_t>(7, time + 1), true},
      packed(2, true),
      packed(2, false),
      packed(1, false),
  };
}

// The line up to its state.
std::string LineBeforeState(const TPlaceCells& cells, const TLayout& layout) {
  std::string line = PaddedToColumns(cells.Place, layout.Place);
  if (cells.Waiting) return line;
  line += PaddedToColumns(cells.Ident + (layout.Serials ? cells.Serial : std::string()), layout.Board);
  if (layout.Step > 0) line += PaddedToColumns(cells.Step, layout.Step);
  return line + PaddedToColumns(cells.Time, layout.Time);
}

// A failed place's state cut to fit shows at least this much of it.
constexpr std::size_t kStateShown = 30;

// Whether every place's line leaves its state this many columns (at most
// the state's own).
bool Fits(const std::vector<TPlaceCells>& places, const TLayout& layout, std::size_t room, std::size_t stateShown) {
  return std::all_of(places.begin(), places.end(), [&](const TPlaceCells& cells) {
    return TextColumns(LineBeforeState(cells, layout)) + std::min(stateShown, TextColumns(cells.State)) <= room;
  });
}

// The columns a line may take on the terminal.
std::size_t Room(const TViewShape& shape) { return static_cast<std::size_t>(std::max(1, shape.Size.Columns - 1)); }

// The view's lines beyond the rows the terminal has: the first places, a
// line counting the rest, and the summary.
std::size_t LinesShown(const TViewShape& shape) { return static_cast<std::size_t>(std::max(1, shape.Size.Rows - 1)); }

}  // namespace

// A terminal wide and high enough for any view: the lines whole.
const TViewShape kUnbounded{{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}, ""};

std::string StationLine(const TPlaceStatus& status, std::uint64_t nowMs) {
  return FitStationLines({{status}, 0, 0, nowMs}, kUnbounded).front();
}

std::string StationRedraw(const std::vector<std::string>& lines, std::size_t drawnBefore) {
  std::string text;
  // Up to the first line drawn before, then each line over the old one,
  // its rest erased.
  if (drawnBefore > 0) text += "\r\x1b[" + std::to_string(drawnBefore) + "A";
  for (const std::string& line : lines) text += "\r\x1b[2K" + line + "\n";
  // A view that lost lines leaves none of the old ones below.
  if (lines.size() < drawnBefore) text += "\x1b[J";
  return text;
}

std::vector<std::string> FitStationLines(const TStationTable& table, const TViewShape& shape) {
  const std::size_t room = Room(shape);
  std::vector<TPlaceCells> places;
  for (const TPlaceStatus& status : table.Places) places.push_back(CellsOf(status, table.NowMs));
  const std::vector<TLayout> layouts = Layouts(places);
  // The first layout every line fits whole; else the first that leaves a
  // reason cut to fit room enough to read; else the narrowest.
  const TLayout* chosen = &layouts.back();
  const auto first = std::find_if(layouts.begin(), layouts.end(),
                                  [&](const TLayout& layout) { return Fits(places, layout, room, SIZE_MAX); });
  if (first != layouts.end()) {
    chosen = &*first;
  } else {
    const auto readable = std::find_if(layouts.begin() + 1, layouts.end(),
                                       [&](const TLayout& layout) { return Fits(places, layout, room, kStateShown); });
    if (readable != layouts.end()) chosen = &*readable;
  }

  std::vector<std::string> lines;
  const std::size_t shown = LinesShown(shape);
  // Room for the places: the summary's line, and the line counting the
  // places left out when they do not all fit.
  const std::size_t placeRows = places.size() + 1 <= shown ? places.size() : (shown >= 2 ? shown - 2 : 0);
  for (std::size_t n = 0; n < placeRows; ++n) {
    const std::string before = LineBeforeState(places[n], *chosen);
    const std::size_t used = TextColumns(before);
    const std::string state = used < room ? CutToColumns(places[n].State, room - used, shape.CutMark) : std::string();
    lines.push_back(CutToColumns(before + state, room, shape.CutMark));
  }
  if (placeRows < places.size() && shown >= 2) {
    const std::size_t more = places.size() - placeRows;
    lines.push_back(CutToColumns(std::to_string(more) + (more == 1 ? " place" : " places") +
                                     " more, not shown: the terminal has too few rows",
                                 room, shape.CutMark));
  }
  if (places.empty() && shown >= 2) lines.push_back(CutToColumns("waiting for boards", room, shape.CutMark));
  const std::string summary = StationSummary(table.Updated, table.Failed) + " so far";
  const std::string full = summary + "; Ctrl-C stops the station";
  lines.push_back(TextColumns(full) <= room ? full : CutToColumns(summary, room, shape.CutMark));
  return lines;
}

std::size_t RowsTaken(const std::vector<std::string>& lines, int columns) {
  const std::size_t width = static_cast<std::size_t>(std::max(1, columns));
  std::size_t rows = 0;
  for (const std::string& line : lines) rows += std::max<std::size_t>(1, (TextColumns(line) + width - 1) / width);
  return rows;
}

TViewFrame StationFrame(const TViewDrawn& drawn, const std::vector<std::string>& lines, const TViewShape& shape,
                        bool messagesBetween) {
  const std::size_t room = Room(shape);
  const std::size_t shown = LinesShown(shape);
  std::vector<std::string> fitted;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Lines beyond the terminal's rows: the first ones and the last.
    if (fitted.size() + 1 >= shown && n + 1 < lines.size()) continue;
    fitted.push_back(CutToColumns(lines[n], room, shape.CutMark));
  }
  TViewFrame frame;
  frame.Drawn = {fitted, shape.Size.Columns};
  if (drawn.Lines.empty()) {
    frame.Draw = StationRedraw(fitted, 0);
    return frame;
  }
  // The rows the old lines take now: a terminal narrowed since re-wrapped
  // the wider ones.
  const std::size_t before = RowsTaken(drawn.Lines, shape.Size.Columns);
  if (!messagesBetween && drawn.Columns == shape.Size.Columns) {
    frame.Draw = StationRedraw(fitted, before);
    return frame;
  }
  frame.Erase = "\r\x1b[" + std::to_string(before) + "A\x1b[J";
  frame.Draw = StationRedraw(fitted, 0);
  return frame;
}

}  // namespace velmarin
