#include "program/program_context.h"

#include "outputs/output_file.h"
#include "recording/choice_recorder.h"
#include "platform/files/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>

#include "program/program_version.h"
#include "link/adapter.h"
#include "platform/devices/machine_devices.h"
#include "sim/files/board_folder.h"
#include "sim/sets/board_sets.h"

namespace velmarin {
namespace {

// Places as a board folder tells them apart: whatever the letters' case.
bool SamePlace(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

TProgramContext::TProgramContext(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor,
                                 std::function<void(const std::string&)> say)
    : say_(say ? std::move(say) : [](const std::string& line) { std::cerr << line << std::endl; }),
      debug_(DebugSinkFromEnvironment([this](std::string_view line) { say_(std::string(line)); })),
      inhibitor_(openInhibitor(*debug_)) {
  TDeviceBackend* devices = nullptr;
  TClock* base = options.VirtualTime ? static_cast<TClock*>(&virtualClock_) : static_cast<TClock*>(&realClock_);
  if (options.Replay) {
    devices = OpenReplay(*options.Replay);
    base = &virtualClock_;
  } else if (options.Simulate) {
    devices = OpenVirtualBoards(options);
  } else {
    devices = OpenMachineBoards();
  }
  baseClock_ = base;
  clock_ = std::make_unique<TPumpingClock>(*base);
  TClock* clock = clock_.get();
  // Waits are recorded and replayed as the board link makes them, above the
  // window's event pump.
  if (replay_) {
    replayClock_ = std::make_unique<TReplayClock>(*clock_, *replay_);
    clock = replayClock_.get();
  }
  if (options.Record && error_.empty()) {
    // Through a link to the file it names: the compressed copy is put in
    // the file's place, and the link stays.
    writer_ = std::make_unique<TSessionWriter>(OutputTarget(*options.Record), ProgramNameAndVersion(),
                                               options.Unattended || options.List ? "unattended" : "window");
    error_ = writer_->Error();
    errorCode_ = TReasonCode::RecordingNotWritten;
    recording_ = std::make_unique<TRecordingBackend>(*devices, *clock_, *writer_);
    recordingClock_ = std::make_unique<TRecordingClock>(*clock_, *writer_);
    devices = recording_.get();
    clock = recordingClock_.get();
  }
  platform_ = std::make_unique<TPlatform>(TPlatform{*devices, *clock, *debug_, pages_});
  link_ = std::make_unique<TBoardLink>(*platform_);
}

TDeviceBackend* TProgramContext::OpenReplay(const std::string& file) {
  TSession session = ReadSession(file);
  if (!session.Error.empty()) {
    error_ = session.Error;
    errorCode_ = TReasonCode::ReplayDeparted;
  } else if (session.Program != ProgramNameAndVersion()) {
    debug_->Write("[REPLAY] recorded by " + session.Program + ", replayed by " + ProgramNameAndVersion());
  }
  replayPresses_ = session.Presses;
  replayAnswers_ = session.Answers;
  replayFront_ = session.Front;
  replayHoldsChoices_ = session.HoldsChoices;
  replay_ = std::make_unique<TReplayBackend>(std::move(session), virtualClock_, [this](const std::string& message) {
    say_("velmarin-update: " + message);
  });
  return replay_.get();
}

TDeviceBackend* TProgramContext::OpenVirtualBoards(const TProgramOptions& options) {
  bus_ = options.VirtualTime ? std::make_unique<sim::TVirtualBus>(virtualClock_)
                             : std::make_unique<sim::TVirtualBus>(realClock_);
  bus_->KeepTranscript = false;
  if (options.SimulateDir) {
    OpenBoardFolder(options);
  } else if (const sim::TBoardSet* set =
                 sim::FindBoardSet(options.SetName.empty() ? sim::kDefaultBoardSet : options.SetName)) {
    sim::PlugBoardSet(*bus_, *set);
  }
  return bus_.get();
}

void TProgramContext::OpenBoardFolder(const TProgramOptions& options) {
  boardFolder_ = std::make_unique<sim::TBoardFolder>(
      *options.SimulateDir, *bus_, debug_.get(), [this](const std::string& line) { say_("velmarin-update: " + line); });
  // --list writes nothing, and a parallel run's and a station's own runs
  // keep their boards.
  keepBoards_ = !options.Parallel && !options.Station && !options.List;
  boardFolder_->SetWriteBack(keepBoards_);
  // A list shows what a run would find; a watched list shows the files
  // there are, and their boards as the files come.
  // A station watches the folder as a watched list does: a board is there
  // when its file is, and nobody's set is made for it.
  const sim::TEmptyFolder empty = options.Watch || options.Station ? sim::TEmptyFolder::NoBoards
                                  : options.List                   ? sim::TEmptyFolder::ShowSet
                                                                   : sim::TEmptyFolder::MakeSet;
  error_ = boardFolder_->Open(options.SetName, empty);
  errorCode_ = TReasonCode::BoardFileDamaged;
  // A board file that cannot be read plugs no board, and the others are
  // there all the same: a list, a watch, a station and a run bound to places
  // go on with them. A run by index cannot: the boards after such a file
  // have other indexes than their files' numbers give, and "all" cannot be
  // every board. It stops before any board is touched, as it always has.
  const bool byIndex = options.Places.empty() && !options.List && !options.Station;
  if (error_.empty() && byIndex) {
    const std::vector<sim::TUnreadableBoardFile> unreadable = boardFolder_->Unreadable();
    std::optional<sim::TUnreadableBoardFile> blocking;
    if (options.Unattended && !options.AllBoards) {
      blocking = boardFolder_->UnreadableUpTo(static_cast<std::size_t>(std::max(options.Board, 0)));
    } else if (!unreadable.empty()) {
      blocking = unreadable.front();
    }
    if (blocking) error_ = blocking->Message;
  }
  // Said once: a list shows them among its boards instead, and a run bound
  // to places says only its own place's, as the place's failure.
  if (error_.empty() && options.Places.empty() && !options.List) boardFolder_->SayUnreadable();
  // A run on some places of a folder that holds boards writes back only
  // those: another run may be changing the others.
  if (!boardFolder_->Fresh()) places_ = options.Places;
  // A folder made from the set now gets every board at once, before any
  // board is written: a run beside this one on another of its boards
  // then finds them all, and at the end each run writes back only the
  // boards it changed.
  if (error_.empty() && boardFolder_->Fresh() && !options.List) {
    error_ = boardFolder_->Save();
    errorCode_ = TReasonCode::BoardNotKept;
  }
  if (error_.empty() && empty == sim::TEmptyFolder::NoBoards && bus_->Boards().empty()) {
    const std::string folder = *options.SimulateDir;
    explainNoBoards_ = [this, folder] {
      // Its files that cannot be read are listed, or said, already.
      if (!boardFolder_->Unreadable().empty()) return std::string();
      return boardFolder_->Exists()
                 ? "virtual board folder " + folder + " holds no board file yet: each board is listed as its file comes"
                 : "virtual board folder " + folder + " does not exist yet: each board is listed as its file comes";
    };
  }
  bus_->SetKeeper(boardFolder_.get());
}

TDeviceBackend* TProgramContext::OpenMachineBoards() {
  TMachineDevices machine = OpenMachineDevices(*debug_);
  backend_ = std::move(machine.Backend);
  devicesProblem_ = std::move(machine.Problem);
  explainNoBoards_ = std::move(machine.ExplainNoBoards);
  return backend_.get();
}

void TProgramContext::RecordChoices(TUpdateEngine& engine) {
  if (!writer_) return;
  if (!choices_) choices_ = std::make_unique<TChoiceRecorder>(*writer_, *baseClock_);
  engine.Subscribe(*choices_);
}

void TProgramContext::KeepOnlyPlaces(const std::vector<std::string>& places) {
  if (!boardFolder_) return;
  if (places.empty()) keepBoards_ = false;
  // A new folder got every board at its start; one that held boards keeps
  // only those of the run's places.
  if (!boardFolder_->Fresh()) places_ = places;
}

void TProgramContext::HoldPassBoards(TUpdateEngine& engine) {
  if (!boardFolder_) return;
  if (!holds_) {
    holds_ = MakeObserver([this](const TRunEvent& event) {
      const auto* pinned = std::get_if<run_event::TBoardPinned>(&event);
      if (pinned == nullptr) return;
      if (pinned->Pinned) {
        boardFolder_->HoldForPass(pinned->Place);
      } else {
        boardFolder_->EndPass(pinned->Place);
      }
    });
  }
  engine.Subscribe(*holds_);
}

TFailureReason TProgramContext::Finish() {
  TFailureReason problem;
  if (boardFolder_ && error_.empty() && keepBoards_) {
    if (std::string why = boardFolder_->Save(places_); !why.empty()) problem = {TReasonCode::BoardNotKept, why};
  }
  if (writer_) {
    writer_->Close();
    if (problem.Empty() && !writer_->Error().empty()) problem = {TReasonCode::RecordingNotWritten, writer_->Error()};
  }
  return problem;
}

namespace {

// A watch the context keeps, lent to the caller.
class TLentWatch final : public TDeviceWatch {
 public:
  explicit TLentWatch(TDeviceWatch& watch) : watch_(watch) {}
  bool Present(std::vector<std::string>& paths) override { return watch_.Present(paths); }

 private:
  TDeviceWatch& watch_;
};

}  // namespace

std::unique_ptr<TBoardChanges> TProgramContext::WatchBoards() {
  if (boardFolder_ && bus_) {
    if (!folderWatch_) folderWatch_ = std::make_unique<sim::TBoardFolderWatch>(*boardFolder_, *bus_);
    std::unique_ptr<TDeviceWatch> watch = std::make_unique<TLentWatch>(*folderWatch_);
    // Files taken out and put back are boards pulled out and plugged in: the
    // recording keeps them as it keeps the bus's own.
    if (recording_) watch = recording_->RecordLooks(std::move(watch), kBoardInterfaceClass);
    return std::make_unique<TBoardChanges>(std::move(watch));
  }
  return std::make_unique<TBoardChanges>(link_->Platform.Devices);
}

std::vector<sim::TUnreadableBoardFile> TProgramContext::UnreadableBoardFiles() const {
  return boardFolder_ ? boardFolder_->Unreadable() : std::vector<sim::TUnreadableBoardFile>{};
}

std::string TProgramContext::UnreadableBoardAt(const std::string& place) {
  const std::vector<sim::TUnreadableBoardFile> files = UnreadableBoardFiles();
  const auto named = std::find_if(files.begin(), files.end(), [&](const sim::TUnreadableBoardFile& file) {
    return SamePlace(file.Place, place);
  });
  if (named != files.end()) return "the board at place " + place + " cannot be read: " + named->Message;
  // A file that names no place may hold the board asked for.
  const auto unnamed = std::find_if(files.begin(), files.end(),
                                    [](const sim::TUnreadableBoardFile& file) { return file.Place.empty(); });
  if (unnamed != files.end()) return "no board at place " + place + " that can be read: " + unnamed->Message;
  return {};
}

// Devices are found through the backend itself: there is no library to bind
// or release; Load tells whether the backend can reach any device at all.
bool TProgramContext::Load() { return devicesProblem_.empty(); }

void TProgramContext::Release() {}

}  // namespace velmarin
