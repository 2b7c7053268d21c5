#include "outputs/board_listing.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "run/board_scan.h"
#include "board/board_registry.h"
#include "board/board_vocabulary.h"
#include "board/settings_block.h"
#include "link/status_codes.h"
#include "link/adapter.h"
#include "link/board_link.h"
#include "platform/devices/device_backend.h"
#include "platform/devices/win_errors.h"

namespace velmarin {
namespace {

std::string OpenProblem(std::uint32_t error) {
  if (error == kErrorSharingViolation) return "held by another program (32)";
  if (error == kErrorAccessDenied) return "no permission to open it (5)";
  return "cannot be opened (" + std::to_string(error) + ")";
}

// Opens the board at its place under the index it has, as a run would.
void Identify(TBoardLink& link, TListedBoard& board) {
  PinBoardToPlace(link, board.Index, board.Place);
  const auto& slot = link.Adapters[static_cast<std::size_t>(board.Index)];
  if (OpenBoard(link, board.Index) != 1) {
    // Dropped while it was identified, it is still there: it did not answer.
    const std::uint32_t error = IdentifyError(slot.get());
    board.Problem = error != 0 ? IdentErrorText(error) : "left the bus while it was listed";
  } else {
    const TScanResult scan = ScanBoard(link, board.Index);
    const TUSBAdapter& adapter = *slot;
    if (adapter.DeviceKind == kKindBareController) {
      board.Problem = "a controller without firmware";
    } else {
      board.Ident = scan.Ident;
      if (!scan.Ident.empty()) board.SerialNumber = SerialNumber(scan.Ident);
      const TBoardFamily family = FamilyFromIdentCode(IdentCode(scan.Ident));
      if (family != TBoardFamily::Unknown) board.Family = FamilyName(family);
      // The first command protocol is the first generation's; on the second,
      // the FPGA named in the settings tells a third-generation board.
      std::uint32_t flags = 0;
      if (adapter.Protocol == 1) {
        board.Generation = GenerationText(TGeneration::CI);
      } else if (adapter.Protocol == 2 && ReadDeviceFlags(link, board.Index, flags) == kOk) {
        board.Generation = GenerationText(flags >= 2 ? TGeneration::CIII : TGeneration::CII);
      }
      if (adapter.FirmwareVersion != 0) board.Firmware = VersionText(adapter.FirmwareVersion);
      if (scan.Ident.empty()) board.Problem = "its settings could not be read";
    }
    CloseBoard(link, board.Index);
  }
  PinBoardToPlace(link, board.Index, {});
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

nlohmann::json TextOrNull(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

}  // namespace

TListedBoard ListBoardAt(TBoardLink& link, const std::string& path, int index) {
  TListedBoard board;
  board.Place = DevicePlace(path);
  std::uint32_t error = 0;
  const DeviceHandle handle = link.Platform.Devices.Open(path, error);
  // Opened or not, it has its index: a run by index counts it too.
  board.Index = index;
  if (handle == kNoDevice) {
    board.Problem = OpenProblem(error);
    return board;
  }
  link.Platform.Devices.Close(handle);
  if (board.Index < kAdapterSlots) Identify(link, board);
  return board;
}

bool ListBoardsOnBus(TBoardLink& link, std::vector<TListedBoard>& boards) {
  boards.clear();
  std::vector<std::string> paths;
  if (!link.Platform.Devices.ListInterfacePaths(kBoardInterfaceClass, paths)) return false;
  int index = 0;
  for (const std::string& path : paths) {
    bool rowMatched = false;
    if (ClassifyInterfacePath(path, kKindUsbBoard1802, rowMatched) == 0) continue;
    // The index a board has is its place among the boards in the list,
    // whether it opens or not, as the start-up scan and a run count them.
    boards.push_back(ListBoardAt(link, path, index++));
  }
  return true;
}

std::vector<int> BoardIndexesOnBus(TDeviceBackend& devices, const std::vector<std::string>& places) {
  std::vector<std::string> paths;
  if (!devices.ListInterfacePaths(kBoardInterfaceClass, paths)) return {};
  std::vector<int> indexes(places.size(), -1);
  int index = 0;
  for (const std::string& path : paths) {
    bool rowMatched = false;
    if (ClassifyInterfacePath(path, kKindUsbBoard1802, rowMatched) == 0) continue;
    const auto at = std::find(places.begin(), places.end(), DevicePlace(path));
    if (at != places.end()) indexes[static_cast<std::size_t>(at - places.begin())] = index;
    ++index;
  }
  return indexes;
}

std::string BoardText(const TListedBoard& board) {
  std::string text = board.Index >= 0 ? "board " + std::to_string(board.Index) : std::string("no index");
  if (!board.Ident.empty() || board.Problem.empty()) {
    text += "  " + OrDash(board.Ident) + "  serial " + OrDash(board.SerialNumber) + "  " + OrDash(board.Family) +
            "  " + OrDash(board.Generation) + "  firmware " + OrDash(board.Firmware);
  }
  if (!board.Problem.empty()) text += "  " + board.Problem;
  return text;
}

std::string BoardListText(const std::vector<TListedBoard>& boards) {
  std::string text;
  // A board whose place is not known (a board file that cannot be read
  // names none) keeps the columns: "-".
  for (const TListedBoard& board : boards) text += OrDash(board.Place) + "  " + BoardText(board) + "\n";
  return text;
}

namespace {

nlohmann::json BoardObject(const TListedBoard& board) {
  return {{"place", TextOrNull(board.Place)},
          {"index", board.Index >= 0 ? nlohmann::json(board.Index) : nlohmann::json(nullptr)},
          {"ident", TextOrNull(board.Ident)},
          {"serial_number", TextOrNull(board.SerialNumber)},
          {"family", TextOrNull(board.Family)},
          {"generation", TextOrNull(board.Generation)},
          {"firmware", TextOrNull(board.Firmware)},
          {"problem", TextOrNull(board.Problem)}};
}

}  // namespace

std::string BoardJson(const TListedBoard& board) {
  return BoardObject(board).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string BoardListJson(const std::vector<TListedBoard>& boards) {
  nlohmann::json list = nlohmann::json::array();
  for (const TListedBoard& board : boards) list.push_back(BoardObject(board));
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace velmarin
