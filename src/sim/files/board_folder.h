#pragma once
#include <chrono>
#include <cstdint>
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

// The virtual boards of --simulate-dir: each board file of the folder is a
// board plugged in at the place the file names, and each board goes back to
// the file it came from. The files' numbers need not run without a gap (a
// board taken out leaves one); the boards are in the order of the numbers.
//
// Several programs may work on one folder at once, as on one bus: a board is
// held by the program that has it open (another one's open fails with 32,
// as the board driver's exclusive open does), it is read from its file again
// when another program changed the file since, and what a program changed
// goes back into the file when it closes the board. A program that only
// looks (a list) writes nothing.
class TBoardFolder final : public TBoardKeeper {
 public:
  // notice: lines for people (a file passed over), each said once.
  TBoardFolder(std::string folder, TVirtualBus& bus, TDebugSink* debug = nullptr,
               std::function<void(const std::string&)> notice = {});

  // Plugs the folder's boards into the bus. Empty, or what went wrong (a
  // folder that cannot be made, a board file that cannot be read whole).
  std::string Open(const std::string& setName, TEmptyFolder empty);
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
  // out. A file that does not read whole is tried again at the next look; one
  // naming a place that has a board is passed over.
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
  void PulledOut(std::map<std::string, TFile>::iterator file);
  // The board files present now (name -> number); `notes` says what is passed over.
  bool ListFiles(std::map<std::string, std::size_t>& files);
  std::map<std::string, TFile>::iterator FileOf(const std::string& board);
  std::string FilePath(const std::string& file) const;
  std::string PlugFile(const std::string& file, bool follow);
  void Note(const std::string& key, const std::string& line);
  void Debug(const std::string& line);

  std::string folder_;
  TVirtualBus& bus_;
  TDebugSink* debug_;
  std::function<void(const std::string&)> notice_;
  std::map<std::string, TFile> files_;  // by file name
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
