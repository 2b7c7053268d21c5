#pragma once
#include <functional>
#include <iosfwd>
#include <vector>

#include "outputs/board_listing.h"

namespace velmarin {

class TBoardLink;
class TBoardChanges;

// --list --watch: the board list, then one line per board plugged in ("plugged
// in at 1-3: board 2  ...") or pulled out ("removed from 1-3"), as they come,
// until goOn says to stop. goOn is asked between looks and makes the pause
// between them (100 ms keeps every change well within a second). A board that
// arrives is opened alone to be identified, under the index it has among the
// boards that open; no other board is opened after the list. With json, the
// list is one JSON array on one line and each change one JSON object a line.
// unreadable: boards that are there but cannot be read at all (a virtual
// board whose file is not whole), listed after the others.
void WatchBoardList(TBoardLink& link, TBoardChanges& changes, bool json, std::ostream& out,
                    const std::function<bool()>& goOn, const std::vector<TListedBoard>& unreadable = {});

}  // namespace velmarin
