#include "sim/board_folder_watch.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/devices/guid.h"
#include "platform/system/utf8_path.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

bool IsBoardFileName(const std::string& name) {
  return name.size() > 12 && name.rfind("board", 0) == 0 && name.substr(name.size() - 7) == ".vboard" &&
         name.substr(5, name.size() - 12).find_first_not_of("0123456789") == std::string::npos;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TBoardFolderWatch::TBoardFolderWatch(std::string folder, TVirtualBus& bus, TDebugSink& debug,
                                     const TBoardFolderContents& opened)
    : folder_(std::move(folder)), bus_(bus), debug_(debug) {
  const std::vector<TVirtualBoard*> boards = bus_.Boards();
  for (std::size_t index = 0; index < boards.size(); ++index) {
    boards_[BoardFileName(index)] = boards[index]->Name();
    if (index < opened.Fingerprints.size()) read_[BoardFileName(index)] = opened.Fingerprints[index];
  }
}

void TBoardFolderWatch::Follow() {
  std::error_code error;
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(folder_), error)) {
    const std::string name = Utf8Name(entry.path().filename());
    if (IsBoardFileName(name)) files.push_back(name);
  }
  if (error) return;  // the folder cannot be read now: the bus stays as it is
  std::sort(files.begin(), files.end());
  for (auto known = boards_.begin(); known != boards_.end();) {
    if (std::find(files.begin(), files.end(), known->first) != files.end()) {
      ++known;
      continue;
    }
    bus_.Unplug(known->second);
    read_.erase(known->first);
    debug_.Write("[BOARDS] " + known->first + " was taken away: board " + known->second + " pulled out");
    known = boards_.erase(known);
  }
  for (const std::string& file : files) {
    if (boards_.count(file) != 0) continue;
    // A file that does not read whole plugs nothing (it may still be being
    // copied in); it is tried again at the next look.
    const std::string fault = LoadBoardFile(Utf8Name(Utf8Path(folder_) / file), bus_);
    if (!fault.empty()) {
      if (unread_[file] != fault) debug_.Write("[BOARDS] " + fault);
      unread_[file] = fault;
      continue;
    }
    unread_.erase(file);
    TVirtualBoard* plugged = bus_.Boards().back();
    read_[file] = BoardFileFingerprint(BoardFileText(*plugged));
    TVirtualBoard* other = nullptr;
    for (TVirtualBoard* board : bus_.Boards()) {
      if (board != plugged && Lower(board->Name()) == Lower(plugged->Name())) other = board;
    }
    if (other != nullptr && other->Present) {
      // Two boards cannot sit at one place.
      debug_.Write("[BOARDS] " + file + " names place " + plugged->Name() + ", which has a board: passed over");
      unread_[file] = "place taken";
      bus_.RemoveBoard(plugged);
      continue;
    }
    // The board of a file taken away earlier, back again: the file's contents count.
    if (other != nullptr) bus_.RemoveBoard(other);
    bus_.SortByPlace();
    boards_[file] = plugged->Name();
    debug_.Write("[BOARDS] " + file + " came: board " + plugged->Name() + " plugged in");
  }
}

bool TBoardFolderWatch::Present(std::vector<std::string>& paths) {
  Follow();
  return bus_.ListInterfacePaths(kUsbDeviceInterfaceClass, paths);
}

std::string TBoardFolderWatch::Save(const std::vector<std::string>& places) {
  for (const auto& [file, name] : boards_) {
    TVirtualBoard* board = bus_.Board(name);
    if (board == nullptr) continue;
    if (!places.empty() && std::find(places.begin(), places.end(), Lower(name)) == places.end()) continue;
    const std::uint64_t now = BoardFileFingerprint(BoardFileText(*board));
    if (const auto read = read_.find(file); read != read_.end() && read->second == now) continue;
    const std::string fault = SaveBoardFile(*board, Utf8Name(Utf8Path(folder_) / file));
    if (!fault.empty()) return fault;
    read_[file] = now;
  }
  return {};
}

}  // namespace velmarin::sim
