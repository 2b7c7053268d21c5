#include "modes/serial_places.h"

#include <algorithm>

#include "link/adapter.h"
#include "link/board_link.h"
#include "outputs/board_listing.h"
#include "platform/devices/device_backend.h"

namespace velmarin {
namespace {

// "at 1-2 and 1-4", "at 1-1, 1-2 and 1-4".
std::string AtPlaces(const std::vector<std::string>& places) {
  std::string text = "at ";
  for (std::size_t n = 0; n < places.size(); ++n) {
    if (n > 0) text += n + 1 == places.size() ? " and " : ", ";
    text += places[n];
  }
  return text;
}

std::string BoardsCount(std::size_t count) { return count == 2 ? std::string("two") : std::to_string(count); }

}  // namespace

TSerialPlaces FindSerialPlaces(TPlatform& platform, const std::vector<std::string>& serials) {
  TSerialPlaces found;
  // A link of its own: the run that follows opens its boards afresh, with
  // nothing the list learnt about the boards at other places.
  TBoardLink link(platform);
  std::vector<TListedBoard> boards;
  if (!ListBoardsOnBus(link, boards)) {
    found.Listed = false;
    found.Places.assign(serials.size(), std::string());
    return found;
  }
  for (const std::string& serial : serials) {
    std::vector<std::string> places;
    for (const TListedBoard& board : boards) {
      if (!board.Ident.empty() && board.SerialNumber == serial) places.push_back(board.Place);
    }
    if (places.size() > 1 && found.Refusal.empty()) {
      found.Refusal = "serial " + serial + " is on " + BoardsCount(places.size()) + " boards: " + AtPlaces(places);
    }
    found.Places.push_back(places.empty() ? std::string() : places.front());
  }
  return found;
}

std::string SerialAtPlace(TPlatform& platform, const std::string& place) {
  std::vector<std::string> paths;
  if (!platform.Devices.ListInterfacePaths(kBoardInterfaceClass, paths)) return {};
  for (const std::string& path : paths) {
    bool rowMatched = false;
    if (ClassifyInterfacePath(path, kKindUsbBoard1802, rowMatched) == 0 || DevicePlace(path) != place) continue;
    TBoardLink link(platform);
    const TListedBoard board = ListBoardAt(link, path, 0);
    return board.Ident.empty() ? std::string() : board.SerialNumber;
  }
  return {};
}

std::string AbsentSerialLine(const std::string& serial) { return "no board with serial " + serial; }

}  // namespace velmarin
