#include "sim/files/board_folder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/devices/win_errors.h"
#include "platform/files/utf8_path.h"
#include "sim/files/save_temporaries.h"
#include "sim/sets/board_sets.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TBoardFolder::TBoardFolder(std::string folder, TVirtualBus& bus, TDebugSink* debug,
                           std::function<void(const std::string&)> notice)
    : folder_(std::move(folder)), bus_(bus), debug_(debug), notice_(std::move(notice)) {}

bool TBoardFolder::Exists() const {
  std::error_code error;
  return fs::is_directory(Utf8Path(folder_), error);
}

std::string TBoardFolder::FilePath(const std::string& file) const { return Utf8Name(Utf8Path(folder_) / file); }

void TBoardFolder::Debug(const std::string& line) {
  if (debug_ != nullptr) debug_->Write("[BOARDS] " + line);
}

void TBoardFolder::Note(const std::string& key, const std::string& line) {
  auto& said = said_[key];
  if (said == line) return;
  said = line;
  Debug(line);
  if (notice_) notice_("virtual board folder " + folder_ + ": " + line);
}

bool TBoardFolder::ListFiles(std::map<std::string, std::size_t>& files) {
  files.clear();
  std::error_code error;
  fs::directory_iterator entries(Utf8Path(folder_), error);
  if (error) return false;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = Utf8Name(entry.path().filename());
    std::size_t number = 0;
    if (IsBoardFileName(name, &number)) {
      files[name] = number;
    } else if (EndsWith(Lower(name), ".vboard")) {
      // A copy under another name would otherwise be passed over in silence.
      Note(name, name + " is passed over: board files are named board0.vboard, board1.vboard, ... board999.vboard");
    }
  }
  return true;
}

std::map<std::string, TBoardFolder::TFile>::iterator TBoardFolder::FileOf(const std::string& board) {
  const std::string place = Lower(board);
  return std::find_if(files_.begin(), files_.end(),
                      [&](const auto& entry) { return Lower(entry.second.Board) == place; });
}

TBoardFolder::TStamp TBoardFolder::StampOf(const std::string& file) const {
  std::error_code error;
  const fs::path path = Utf8Path(FilePath(file));
  TStamp stamp;
  stamp.Size = fs::file_size(path, error);
  if (error) stamp.Size = 0;
  stamp.Time = fs::last_write_time(path, error);
  return stamp;
}

std::string TBoardFolder::UnreadableLine(const TUnreadableBoardFile& file) {
  return file.File + " cannot be read: " + file.Fault;
}

void TBoardFolder::KeepUnreadable(const std::string& file, std::size_t number, const std::string& fault,
                                  const std::string& place, const TStamp& stamp) {
  TUnreadable& entry = unreadable_[file];
  entry.File = {file, number, place, fault, BoardFileFault(FilePath(file), fault)};
  entry.Stamp = stamp;
}

bool TBoardFolder::PlugFile(const std::string& file, std::size_t number, bool follow, const TStamp& stamp) {
  std::string text;
  TBoardFileData parsed;
  std::string fault;
  if (!ReadBoardFileText(FilePath(file), text).empty()) {
    fault = "cannot be read";
  } else {
    fault = BoardTextFault(text, parsed);
  }
  if (!fault.empty()) {
    KeepUnreadable(file, number, fault, parsed.Name, stamp);
    return false;
  }
  if (unreadable_.erase(file) != 0) said_.erase(file);
  // Two boards cannot sit at one place: the file that came first keeps it.
  if (const auto taken = FileOf(parsed.Name); taken != files_.end()) {
    Note(file, file + " is passed over: it names place " + parsed.Name + ", which the board of " + taken->first +
                   " has");
    return true;
  }
  if (TVirtualBoard* earlier = bus_.Board(parsed.Name)) {
    // A board pulled out earlier, its file back again: the file's contents count.
    if (!follow || earlier->Present) {
      Note(file, file + " is passed over: place " + parsed.Name + " has a board");
      return true;
    }
    bus_.RemoveBoard(earlier);
  }
  if (const std::string again = PlugBoardFromText(text, FilePath(file), bus_); !again.empty()) {
    KeepUnreadable(file, number, again, parsed.Name, stamp);
    return false;
  }
  said_.erase(file);
  files_[file] = TFile{parsed.Name, BoardFileFingerprint(text), nullptr};
  return true;
}

std::vector<TUnreadableBoardFile> TBoardFolder::Unreadable() const {
  std::vector<TUnreadableBoardFile> files;
  for (const auto& entry : unreadable_) files.push_back(entry.second.File);
  std::sort(files.begin(), files.end(),
            [](const TUnreadableBoardFile& a, const TUnreadableBoardFile& b) { return a.Number < b.Number; });
  return files;
}

std::optional<TUnreadableBoardFile> TBoardFolder::UnreadableUpTo(std::size_t index) const {
  for (const TUnreadableBoardFile& file : Unreadable()) {
    // The boards before it on the bus: those of the files numbered lower.
    std::size_t before = 0;
    for (const auto& entry : files_) {
      std::size_t number = 0;
      if (IsBoardFileName(entry.first, &number) && number < file.Number) ++before;
    }
    if (before <= index) return file;
  }
  return std::nullopt;
}

void TBoardFolder::SayUnreadable() {
  for (const TUnreadableBoardFile& file : Unreadable()) {
    const std::string line = UnreadableLine(file);
    said_[file.File] = line;
    Debug(line);
    if (notice_) notice_("virtual board folder " + folder_ + ": " + line);
  }
}

std::string TBoardFolder::Open(const std::string& setName, TEmptyFolder empty) {
  std::error_code error;
  const fs::path folder = Utf8Path(folder_);
  const bool exists = fs::exists(folder, error);
  if (exists && !fs::is_directory(folder, error)) return "virtual board folder " + folder_ + " is not a folder";
  std::map<std::string, std::size_t> found;
  if (exists && !ListFiles(found)) return "virtual board folder " + folder_ + " cannot be read";
  // A program killed in the middle of a save left its temporary file.
  if (const std::string removed = exists ? RemoveStaleSaveTemporaries(folder_) : std::string(); !removed.empty()) {
    Debug("left by programs that no longer run, removed: " + removed);
  }
  if (found.empty()) {
    if (empty == TEmptyFolder::NoBoards) return {};
    const TBoardSet* set = FindBoardSet(setName.empty() ? kDefaultBoardSet : setName);
    if (set == nullptr) return "unknown virtual board set '" + setName + "'";
    if (!exists && empty == TEmptyFolder::MakeSet && !fs::create_directories(folder, error)) {
      return "virtual board folder " + folder_ + " cannot be created";
    }
    PlugBoardSet(bus_, *set);
    for (TVirtualBoard* board : bus_.Boards()) unfiled_.insert(board->Name());
    fresh_ = true;
    return {};
  }
  // In the order of their numbers, as the program has always listed them.
  std::vector<std::pair<std::size_t, std::string>> ordered;
  for (const auto& [name, number] : found) ordered.emplace_back(number, name);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [number, file] : ordered) PlugFile(file, number, false, StampOf(file));
  // Known from here on: whoever opened the folder says them (or lists them)
  // as it sees fit, and a later look says a file again only when its fault
  // changed.
  for (const auto& entry : unreadable_) said_[entry.first] = UnreadableLine(entry.second.File);
  return {};
}

std::string TBoardFolder::Save(const std::vector<std::string>& places) {
  const std::vector<TVirtualBoard*> boards = bus_.Boards();
  for (std::size_t index = 0; index < boards.size(); ++index) {
    TVirtualBoard& board = *boards[index];
    if (!places.empty() && std::find(places.begin(), places.end(), Lower(board.Name())) == places.end()) continue;
    auto file = FileOf(board.Name());
    if (file == files_.end() && unfiled_.count(board.Name()) == 0) continue;  // its file was taken away
    const std::string text = BoardFileText(board);
    const std::uint64_t fingerprint = BoardFileFingerprint(text);
    if (file != files_.end() && file->second.Synced == fingerprint) continue;  // left to whoever changed it since
    if (file == files_.end()) {
      // A board of the set gets the file of its position, or the next free one.
      std::size_t number = index;
      std::error_code error;
      while (files_.count(BoardFileName(number)) != 0 || fs::exists(Utf8Path(FilePath(BoardFileName(number))), error)) {
        ++number;
      }
      file = files_.emplace(BoardFileName(number), TFile{board.Name(), 0, nullptr}).first;
      unfiled_.erase(board.Name());
    }
    if (std::string fault = WriteBoardFileText(text, FilePath(file->first)); !fault.empty()) return fault;
    file->second.Synced = fingerprint;
  }
  return {};
}

void TBoardFolder::Follow() {
  std::map<std::string, std::size_t> present;
  if (!ListFiles(present)) {
    std::error_code error;
    // A folder that cannot be read now leaves the bus as it is; one that is
    // gone (removed, renamed away) takes its boards with it.
    if (fs::exists(Utf8Path(folder_), error) || error) return;
  }
  for (auto known = files_.begin(); known != files_.end();) {
    if (present.count(known->first) != 0) {
      ++known;
      continue;
    }
    bus_.Unplug(known->second.Board);
    Debug(known->first + " was taken away: board " + known->second.Board + " pulled out");
    known = files_.erase(known);
  }
  for (auto known = unreadable_.begin(); known != unreadable_.end();) {
    if (present.count(known->first) != 0) {
      ++known;
      continue;
    }
    said_.erase(known->first);
    known = unreadable_.erase(known);
  }
  bool plugged = false;
  for (const auto& [file, number] : present) {
    if (files_.count(file) != 0) continue;
    // A file that does not read whole plugs nothing; it is read again once it
    // changed. One that stays as it was from one look to the next is no
    // longer being copied in: it is said, once for each fault.
    const TStamp stamp = StampOf(file);
    if (const auto known = unreadable_.find(file); known != unreadable_.end() && known->second.Stamp == stamp) {
      Note(file, UnreadableLine(known->second.File));
      continue;
    }
    const std::size_t before = files_.size();
    if (!PlugFile(file, number, true, stamp)) {
      Debug(unreadable_[file].File.Message);
      continue;
    }
    if (files_.size() == before) continue;  // passed over
    plugged = true;
    Debug(file + " came: board " + files_[file].Board + " plugged in");
  }
  if (plugged) bus_.SortByPlace();
}

void TBoardFolder::HoldForPass(const std::string& place) {
  if (const auto file = FileOf(place); file != files_.end()) file->second.InPass = true;
}

void TBoardFolder::EndPass(const std::string& place) {
  const auto file = FileOf(place);
  if (file == files_.end()) return;
  file->second.InPass = false;
  TVirtualBoard* board = bus_.Board(file->second.Board);
  if (board == nullptr || board->OpenHandle == kNoDevice) file->second.Hold.reset();
}

void TBoardFolder::PulledOut(std::map<std::string, TFile>::iterator file) {
  Debug(file->first + " was taken away: board " + file->second.Board + " pulled out");
  bus_.Unplug(file->second.Board);
  files_.erase(file);
}

void TBoardFolder::Look() {
  // The files of the boards this program has open, a few times a second: a
  // file taken away is its board pulled out in the middle of its work.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook_ < std::chrono::milliseconds(100)) return;
  lastLook_ = now;
  for (auto file = files_.begin(); file != files_.end();) {
    std::error_code error;
    if (!file->second.Hold || fs::exists(Utf8Path(FilePath(file->first)), error) || error) {
      ++file;
      continue;
    }
    const auto gone = file++;
    PulledOut(gone);
  }
}

std::uint32_t TBoardFolder::Opening(TVirtualBoard& board) {
  const auto file = FileOf(board.Name());
  if (file == files_.end()) return 0;  // a board of the set without a file: nobody else has it
  TFile& entry = file->second;
  if (!entry.Hold && !holdsFailed_) {
    std::size_t number = 0;
    IsBoardFileName(file->first, &number);
    THoldResult result = THoldResult::Failed;
    entry.Hold = HoldInFolder(folder_, static_cast<std::uint32_t>(number), result);
    // Another program that looks at the board (a list, a start-up scan) has
    // it for moments: it is waited for, in the machine's time, a while; the
    // opens that follow a wait that ended held fail at once for as long again.
    const auto started = std::chrono::steady_clock::now();
    const bool waitedJustNow = entry.HeldSince && started - *entry.HeldSince < heldWait_;
    const auto giveUp = waitedJustNow ? started : started + heldWait_;
    while (result == THoldResult::HeldElsewhere && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (whileWaiting_) whileWaiting_();
      entry.Hold = HoldInFolder(folder_, static_cast<std::uint32_t>(number), result);
    }
    if (result == THoldResult::HeldElsewhere) {
      if (!waitedJustNow) entry.HeldSince = std::chrono::steady_clock::now();
      Debug(file->first + " is held by another program: board " + board.Name() + " not opened");
      return kErrorSharingViolation;
    }
    entry.HeldSince.reset();
    if (result == THoldResult::Failed) {
      holdsFailed_ = true;
      Debug("no hold on the boards can be taken in " + folder_ + ": boards are opened without");
    }
  }
  // Another program changed the board since this one last had it: the board
  // is as that program left it.
  std::string text;
  TBoardFileData parsed;
  if (!ReadBoardFileText(FilePath(file->first), text).empty()) {
    std::error_code error;
    if (fs::exists(Utf8Path(FilePath(file->first)), error) || error) return 0;
    PulledOut(file);
    return kErrorFileNotFound;
  }
  const std::uint64_t now = BoardFileFingerprint(text);
  if (now == entry.Synced) return 0;
  const std::string fault = BoardTextFault(text, parsed);
  if (fault.empty() && Lower(parsed.Name) == Lower(board.Name()) && parsed.EpcsSiliconId == board.Epcs.SiliconId()) {
    PutBoardFileData(parsed, board);
    entry.Synced = now;
    Debug(file->first + " changed since it was read: board " + board.Name() + " read again");
    return 0;
  }
  // The file no longer holds this board as it was read: it cannot be read
  // whole, or holds another board. The board is pulled out, so that nothing
  // is written over a file this program did not read; a look plugs in what
  // the file holds once it can be read.
  const std::string name = file->first;
  std::size_t number = 0;
  IsBoardFileName(name, &number);
  PulledOut(file);
  if (!fault.empty()) {
    KeepUnreadable(name, number, fault, parsed.Name, StampOf(name));
    Note(name, UnreadableLine(unreadable_[name].File));
  }
  return kErrorFileNotFound;
}

void TBoardFolder::Closed(TVirtualBoard& board) {
  const auto file = FileOf(board.Name());
  if (file == files_.end()) return;
  TFile& entry = file->second;
  std::error_code error;
  if (!fs::exists(Utf8Path(FilePath(file->first)), error) && !error) {
    PulledOut(file);  // its file was taken away while it was open: not written back
    return;
  }
  if (writeBack_) {
    const std::string text = BoardFileText(board);
    const std::uint64_t fingerprint = BoardFileFingerprint(text);
    if (fingerprint != entry.Synced) {
      const std::string fault = WriteBoardFileText(text, FilePath(file->first));
      if (!fault.empty()) {
        // Held on to until the end, where saving says what went wrong.
        Debug(fault);
        return;
      }
      entry.Synced = fingerprint;
    }
  }
  if (!entry.InPass) entry.Hold.reset();
}

}  // namespace velmarin::sim
