#pragma once
#include <memory>
#include <string>

#include <functional>

#include "link/board_link.h"
#include "platform/time/pumping_clock.h"
#include "platform/platform.h"
#include "recording/recording_backend.h"
#include "recording/replay_backend.h"
#include "platform/power/sleep_inhibitor.h"
#include "sim/files/board_folder.h"
#include "sim/files/board_folder_watch.h"
#include "sim/bus/virtual_bus.h"
#include "run/board_changes.h"
#include "run/device_setup.h"
#include "program/program_options.h"
#include "run/run_events.h"
#include "run/update_engine.h"

namespace velmarin {

// Everything the program runs on: the machine's parts behind the seam (clock,
// page memory, the debug sink) and the device backend, either virtual boards
// or the machine's board driver.
class TProgramContext final : public TDeviceSetupLibrary {
 public:
  // openInhibitor: the program's way of keeping the machine awake. say:
  // where its lines for people go (the board folder's notices, a replay's
  // departures, the diagnostic lines), each a whole line; by default
  // standard error.
  TProgramContext(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor,
                  std::function<void(const std::string&)> say = {});

  // Not empty when the virtual boards could not be set up (a bad board file).
  const std::string& Error() const { return error_; }
  // The same as a reason; empty when the boards were set up.
  TFailureReason ErrorReason() const {
    return error_.empty() ? TFailureReason{} : TFailureReason{errorCode_, error_};
  }
  TBoardLink& Link() { return *link_; }
  // What keeps the window's events flowing while the boards are waited for.
  void SetEventPump(std::function<void()> pump) {
    // A board another program holds is waited for with the events flowing too.
    if (boardFolder_) boardFolder_->SetWhileWaiting(pump);
    clock_->SetPump(std::move(pump));
  }
  sim::TVirtualBus* Bus() { return bus_.get(); }
  // What keeps the machine awake while boards are written.
  TSleepInhibitor& SleepInhibitor() { return *inhibitor_; }
  // At the end of the program: keeps the virtual boards in their folder (when
  // they have one) and completes the recording (when one is made). Empty, or
  // what could not be done.
  TFailureReason Finish();
  // A replayed run met a request its recording does not hold (said on
  // standard error the moment it happened).
  bool ReplayMismatched() const { return replay_ != nullptr && replay_->Mismatched(); }
  // A session is replayed and the recorded program looked at the bus next,
  // finding boards plugged in or out: the replay looks now to follow it.
  bool ReplayLookDue() const { return replay_ != nullptr && replay_->LookDue(); }
  // A replayed program is done with the devices: what the recording still
  // holds was never asked, and is said as a departure from it.
  void EndReplay() {
    if (replay_) replay_->EndHere();
  }
  bool Replaying() const { return replay_ != nullptr; }
  // What a replayed session's user chose and answered: each press of Update
  // with its board and steps, and every answer, in order. Empty otherwise.
  const std::vector<TRecordedPress>& ReplayPresses() const { return replayPresses_; }
  const std::vector<TRecordedAnswer>& ReplayAnswers() const { return replayAnswers_; }
  // A session is replayed whose recording holds the user's presses: they are
  // the whole of them (none pressed, none replayed). Who made it: "window" or
  // "unattended".
  bool ReplayHoldsPresses() const { return replay_ != nullptr && replayHoldsChoices_; }
  const std::string& ReplayFront() const { return replayFront_; }
  // When a session is recorded: its presses of Update and the user's answers
  // go into the recording too.
  void RecordChoices(TUpdateEngine& engine);
  // A run pinned to places found after the start (the boards of the serial
  // numbers asked for): only their boards are written back to the board
  // folder, as with --place; none when there is none.
  void KeepOnlyPlaces(const std::vector<std::string>& places);
  // With a board folder: the board of each pass stays held from the pass's
  // preparation to its end, as no other program may work on it meanwhile.
  void HoldPassBoards(TUpdateEngine& engine);

  // Boards that come and go on the boards the program runs on: the machine's
  // bus, or the board folder of --simulate-dir (a file added or taken away is
  // a board plugged in or out). The context outlives what it returns.
  std::unique_ptr<TBoardChanges> WatchBoards();

  bool Load() override;
  void Release() override;
  const std::string& LoadProblem() const override { return devicesProblem_; }
  std::string NoBoardsProblem() override { return explainNoBoards_ ? explainNoBoards_() : std::string(); }
  std::string UnreadableBoardAt(const std::string& place) override;
  // The board folder's files that cannot be read whole (none without one).
  std::vector<sim::TUnreadableBoardFile> UnreadableBoardFiles() const;

 private:
  // The devices of each kind of run, set up for the options given: a
  // recording replayed, virtual boards (on a bus of their own, from a set or
  // a board folder), or the machine's boards.
  TDeviceBackend* OpenReplay(const std::string& file);
  TDeviceBackend* OpenVirtualBoards(const TProgramOptions& options);
  void OpenBoardFolder(const TProgramOptions& options);
  TDeviceBackend* OpenMachineBoards();

  std::function<void(const std::string&)> say_;
  TRealClock realClock_;
  TVirtualClock virtualClock_;
  std::unique_ptr<TReplayBackend> replay_;
  std::unique_ptr<TReplayClock> replayClock_;
  TClock* baseClock_ = nullptr;  // the clock under the event pump
  std::unique_ptr<TPumpingClock> clock_;
  std::unique_ptr<TSessionWriter> writer_;
  std::unique_ptr<TRunObserver> choices_;  // the user's presses and answers, into the recording
  std::unique_ptr<TRunObserver> holds_;    // a pass's board held in the board folder
  std::unique_ptr<TRecordingBackend> recording_;
  std::unique_ptr<TRecordingClock> recordingClock_;
  std::unique_ptr<TDebugSink> debug_;
  std::unique_ptr<TSleepInhibitor> inhibitor_;
  TMappedPageAllocator pages_;
  // The board folder of --simulate-dir; the bus asks it before each open and
  // tells it of each close, up to the bus's last handle.
  std::unique_ptr<sim::TBoardFolder> boardFolder_;
  std::unique_ptr<sim::TVirtualBus> bus_;
  std::unique_ptr<TDeviceBackend> backend_;
  std::unique_ptr<sim::TBoardFolderWatch> folderWatch_;  // once the board folder is watched
  std::unique_ptr<TPlatform> platform_;
  std::unique_ptr<TBoardLink> link_;
  std::vector<std::string> places_;  // with --place: only these boards are kept
  bool keepBoards_ = true;           // false for a parallel run: its own runs keep their boards
  std::vector<TRecordedPress> replayPresses_;
  std::vector<TRecordedAnswer> replayAnswers_;
  std::string replayFront_;
  bool replayHoldsChoices_ = false;
  std::string error_;
  TReasonCode errorCode_ = TReasonCode::None;
  std::string devicesProblem_;
  std::function<std::string()> explainNoBoards_;  // real boards only
};

}  // namespace velmarin
