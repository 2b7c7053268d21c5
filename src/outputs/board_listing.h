#pragma once
#include <string>
#include <vector>

namespace velmarin {

class TBoardLink;
class TDeviceBackend;

// One board on the bus as --list shows it.
struct TListedBoard {
  std::string Place;  // where it is plugged in ("1-4.2"), as its path names it; empty: not known
  int Index = -1;     // the board index it has now; -1 when it cannot be opened
  std::string Ident, SerialNumber, Family, Generation, Firmware;  // empty when not known
  std::string Problem;  // why it could not be read; empty when it was
};

// Every board of ours the device backend lists, in its order: each opened by
// its place, identified as the start-up scan does, and closed again. False
// (with nothing listed) when no device list could be had at all.
bool ListBoardsOnBus(TBoardLink& link, std::vector<TListedBoard>& boards);

// The index --list gives the board at each place (-1 where the device list
// holds none), from the device list alone: no board is opened. (--list
// counts only the boards that open; a board held by another program is
// counted here.) Empty when no list could be had.
std::vector<int> BoardIndexesOnBus(TDeviceBackend& devices, const std::vector<std::string>& places);
// The board at one path, opened by its place alone and identified as the
// start-up scan does, under the index it would have (-1 when it cannot be
// opened: Problem says why). No other board is opened.
TListedBoard ListBoardAt(TBoardLink& link, const std::string& path, int index);

// The list as text, one board a line, and as a JSON array.
std::string BoardListText(const std::vector<TListedBoard>& boards);
std::string BoardListJson(const std::vector<TListedBoard>& boards);
// One board's line without its place ("board 2  2013-Q4V-...  serial 0066 ..."),
// and one board as a JSON object.
std::string BoardText(const TListedBoard& board);
std::string BoardJson(const TListedBoard& board);

}  // namespace velmarin
