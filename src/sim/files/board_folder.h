#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/debug/debug_sink.h"
#include "platform/files/folder_hold.h"
#include "sim/files/board_files.h"
#include "sim/bus/virtual_bus.h"

namespace velmarin::sim {

// What opening a folder that holds no board file (or does not exist) gives.
enum class TEmptyFolder {
  MakeSet,  // the set's boards, the folder made (a run: they are written at once)
  ShowSet,  // the set's boards, nothing made (a list: what a run would find)
  NoBoards, // no board (a watch: boards come as their files do)
};

// A board file that is there but cannot be read whole (cut short, of another
// version, with bytes after its end, still being copied in): its board is not
// on the bus until the file can be read.
struct TUnreadableBoardFile {
  std::string File;        // its name in the folder: board1.vboard
  std::size_t Number = 0;  // the number in its name
  std::string Place;       // the place its header names; empty when it names none
  std::string Fault;       // what is wrong with it: "is truncated: 2000 of 196608 data bytes"
  std::string Message;     // as a run says it: "virtual board file PATH: is truncated: ..."
};

// The virtual boards of --simulate-dir: each board file of the folder is a
// board plugged in at the place the file names, and each board goes back to
// the file it came from. The files' numbers need not run without a gap (a
// board taken out leaves one); the boards are in the order of the numbers.
// A board file that cannot be read whole plugs no board: the others are on
// the bus all the same, and the file is tried again at each look.
//
// Several programs may work on one folder at once, as on one bus: a board is
// held by the program that has it open (another one's open fails with 32,
// as the board driver's exclusive open does), it is read from its file again
// when another program changed the file since, and what a program changed
// goes back into the file when it closes the board. A program that only
// looks (a list) writes nothing.
class TBoardFolder final : public TBoardKeeper {
 public:
  // notice: lines for people (a file passed over, one that cannot be read),
  // each said once.
  TBoardFolder(std::string folder, TVirtualBus& bus, TDebugSink* debug = nullptr,
               std::function<void(const std::string&)> notice = {});

  // Plugs the boards of the folder's files into the bus, and takes away the
  // temporary files of saves that programs no longer running left. Empty, or
  // what went wrong (a folder that cannot be read or made). A board file that
  // cannot be read whole is among Unreadable(), unsaid: SayUnreadable says it.
  std::string Open(const std::string& setName, TEmptyFolder empty);
  // The board files there that cannot be read whole, in their numbers' order.
  std::vector<TUnreadableBoardFile> Unreadable() const;
  // The first of them that comes before the board at `index` of the bus, or
  // in its place: a run by index cannot tell which board that index is.
  std::optional<TUnreadableBoardFile> UnreadableUpTo(std::size_t index) const;
  // Says each file that cannot be read now, on the notice.
  void SayUnreadable();
  // No board file was there: the boards are the set's.
  bool Fresh() const { return fresh_; }
  bool Exists() const;
  const std::string& Path() const { return folder_; }
  // false: boards are never written (a list, a parallel run's or a station's
  // own process, whose runs keep their boards).
  void SetWriteBack(bool writeBack) { writeBack_ = writeBack; }
  // How long an open waits, in the machine's time, for a board that another
  // program has open (one that looks at it has it for moments).
  void SetHeldBoardWait(std::chrono::milliseconds wait) { heldWait_ = wait; }
  // What runs between two tries of a held board (a window keeps its events
  // flowing); by default nothing.
  void SetWhileWaiting(std::function<void()> whileWaiting) { whileWaiting_ = std::move(whileWaiting); }

  // Writes the boards that changed since their files were read (with places:
  // only those boards), a board of the set into a file of its own. Empty, or
  // the first fault.
  std::string Save(const std::vector<std::string>& places = {});

  // Brings the bus in step with the folder: a file that appeared is a board
  // plugged in, one taken away (or the whole folder gone) its board pulled
  // out. A file that does not read whole is tried again at the next look once
  // it changed, and said once it stays as it is (it is no longer being
  // copied in); one naming a place that has a board is passed over.
  void Follow();

  // A pass works on the board at the place from its preparation to its end:
  // the board stays held between its opens (the loader's wait, between the
  // steps), so no other program gets it in the middle of the pass.
  void HoldForPass(const std::string& place);
  void EndPass(const std::string& place);

  std::uint32_t Opening(TVirtualBoard& board) override;
  void Closed(TVirtualBoard& board) override;
  void Look() override;

 private:
  struct TFile {
    std::string Board;             // the place of its board on the bus
    std::uint64_t Synced = 0;      // what the file and the board held when last in step
    std::unique_ptr<TFolderHold> Hold;  // while this program has the board open
    // When a wait for the board, held by another program, ended in vain.
    std::optional<std::chrono::steady_clock::time_point> HeldSince = std::nullopt;
    bool InPass = false;  // held between its opens until the pass ends
  };
  // A file's size and time of its last write: a file being written changes them.
  struct TStamp {
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type Time{};
    bool operator==(const TStamp&) const = default;
  };
  struct TUnreadable {
    TUnreadableBoardFile File;
    TStamp Stamp;  // the file when it was last read
  };
  void PulledOut(std::map<std::string, TFile>::iterator file);
  // The board files present now (name -> number); `notes` says what is passed over.
  bool ListFiles(std::map<std::string, std::size_t>& files);
  std::map<std::string, TFile>::iterator FileOf(const std::string& board);
  std::string FilePath(const std::string& file) const;
  TStamp StampOf(const std::string& file) const;
  // Plugs a file's board in; false when the file cannot be read whole (it is
  // then kept among the unreadable ones, as it was when stamped).
  bool PlugFile(const std::string& file, std::size_t number, bool follow, const TStamp& stamp);
  void KeepUnreadable(const std::string& file, std::size_t number, const std::string& fault,
                      const std::string& place, const TStamp& stamp);
  static std::string UnreadableLine(const TUnreadableBoardFile& file);
  void Note(const std::string& key, const std::string& line);
  void Debug(const std::string& line);

  std::string folder_;
  TVirtualBus& bus_;
  TDebugSink* debug_;
  std::function<void(const std::string&)> notice_;
  std::map<std::string, TFile> files_;  // by file name
  std::map<std::string, TUnreadable> unreadable_;  // by file name
  std::set<std::string> unfiled_;       // boards of the set without a file yet
  std::map<std::string, std::string> said_;  // what was said of a file, once
  bool fresh_ = false;
  bool writeBack_ = true;
  bool holdsFailed_ = false;
  std::chrono::milliseconds heldWait_{2000};
  std::chrono::steady_clock::time_point lastLook_{};
  std::function<void()> whileWaiting_;
};

}  // namespace velmarin::sim
