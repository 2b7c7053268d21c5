#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "modes/station_book.h"

namespace velmarin {

// A place's line in a station's view: the place, the board's ident and
// serial number, the running step and its percent, the pass's time and the
// state, failed with its reason:
//   "1-3     2013-Q4V-1034-1-0066 #0066  RPD 45 %        1:23  updating"
std::string StationLine(const TPlaceStatus& status, std::uint64_t nowMs);

// The view's lines: one per place, a line when no place has had a board
// yet, and the passes so far.
std::vector<std::string> StationLines(const std::vector<TPlaceStatus>& places, int updated, int failed,
                                      std::uint64_t nowMs);

// What redraws the view on a terminal: up over the lines drawn before
// (drawnBefore of them), each line drawn again over what it said.
std::string StationRedraw(const std::vector<std::string>& lines, std::size_t drawnBefore);

}  // namespace velmarin
