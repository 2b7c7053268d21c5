/*
 * Prints the boards on the bus once, then a line for each board that comes or goes, until goOn
 * returns false. The list of known boards is updated with each change, because the index of a new
 * board is counted from it.
 */
#include "modes/list_watch.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "run/board_changes.h"
#include "outputs/board_listing.h"

namespace velmarin {
namespace {

std::string OneLine(const std::string& json) {
  return nlohmann::json::parse(json).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void WatchBoardList(TBoardLink& link, TBoardChanges& changes, bool json, std::ostream& out,
                    const std::function<bool()>& goOn, const std::vector<TListedBoard>& unreadable) {
  // Holds only boards found on the bus. The unreadable ones are added to the printed copy alone,
  // so they never count towards an index.
  std::vector<TListedBoard> known;
  ListBoardsOnBus(link, known);
  std::vector<TListedBoard> listed = known;
  listed.insert(listed.end(), unreadable.begin(), unreadable.end());
  out << (json ? OneLine(BoardListJson(listed)) + "\n" : BoardListText(listed)) << std::flush;
  // Changes between the list and the first look are changes too.
  while (goOn()) {
    // All changes of one look are printed before goOn is asked again.
    for (const TBoardChange& change : changes.Take()) {
      const auto at = std::find_if(known.begin(), known.end(),
                                   [&](const TListedBoard& board) { return board.Place == change.Place; });
      if (!change.Arrived) {
        // A removal is printed even if the place was not known.
        if (at != known.end()) known.erase(at);
        if (json) {
          out << nlohmann::json{{"change", "removed"}, {"place", change.Place}}.dump() << "\n";
        } else {
          out << "removed from " << change.Place << "\n";
        }
        out.flush();
        continue;
      }
      // A board arriving at a known place replaces the old entry, which would otherwise stay as a
      // duplicate.
      if (at != known.end()) known.erase(at);
      // Its index: the boards before it on the bus that open.
      const std::vector<std::string> places = changes.Places();
      const auto position = std::find(places.begin(), places.end(), change.Place);
      int index = 0;
      for (const TListedBoard& board : known) {
        // Counts known boards that open (Index not negative) and stand before the new one. With
        // places 1-1, 1-2, 1-3 and a new board at 1-2, only 1-1 counts, so the index is 1. If the
        // new place has already gone again, position is the end and every such board still on the
        // bus counts.
        if (board.Index >= 0 && std::find(places.begin(), position, board.Place) != position) ++index;
      }
      TListedBoard board = ListBoardAt(link, change.Path, index);
      if (json) {
        nlohmann::json line = nlohmann::json::parse(BoardJson(board));
        line["change"] = "plugged in";
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      } else {
        out << "plugged in at " << change.Place << ": " << BoardText(board) << "\n";
      }
      // Flushed per change, so a reader behind a pipe sees it at once.
      out.flush();
      known.push_back(std::move(board));
    }
  }
}

}  // namespace velmarin
