#include "run/update_engine.h"

#include <algorithm>
#include <cstdio>

#include "board/board_registry.h"
#include "board/board_vocabulary.h"
#include "images/image_catalogue.h"
#include "link/board_link.h"
#include "link/loader_download.h"
#include "outputs/run_report.h"
#include "platform/devices/win_errors.h"
#include "platform/power/sleep_inhibitor.h"
#include "platform/process/stop_request.h"
#include "run/board_scan.h"
#include "steps/firmware_update.h"
#include "steps/flash_data_update.h"
#include "steps/fpga_update.h"
#include "steps/settings_procedures.h"
#include "steps/step_open.h"

namespace velmarin {
namespace {

constexpr std::uint32_t kAfterLoaderMs = 3000;
constexpr std::uint32_t kStepPauseMs = 200;

// Lets the system sleep again when the pass ends, however it ends.
class TSleepHold {
 public:
  explicit TSleepHold(TSleepInhibitor* inhibitor) : inhibitor_(inhibitor) {
    if (inhibitor_ != nullptr) inhibitor_->Hold("Board contents are being rewritten");
  }
  ~TSleepHold() { Release(); }
  void Release() {
    if (inhibitor_ != nullptr) inhibitor_->Release();
    inhibitor_ = nullptr;
  }
  TSleepHold(const TSleepHold&) = delete;
  TSleepHold& operator=(const TSleepHold&) = delete;

 private:
  TSleepInhibitor* inhibitor_;
};

void CalibrationBody(TBoardLink& link, TUpdateHost& host) {
  // The boot sequence, written earlier in the run, copies two calibration
  // bytes: they follow the values this step writes.
  UpdateCalibrationValuesBody(link, host);
  if (!host.UpdateFailed()) RefreshCalibrationEntries(link, host, host.CurrentBoard());
}

}  // namespace

std::string FailedMessage(const TFailureReason& reason) {
  if (reason.Sentence.empty()) return kFailedText;
  return std::string(kFailedText) + "\r\n\r\n" + reason.Sentence;
}

void TScanFindings::Take(const std::array<TScanResult, 4>& scan) {
  Bound = true;
  for (std::size_t n = 0; n < scan.size(); ++n) {
    Found[n] = scan[n].Found;
    FoundAt[n] = scan[n].Found ? scan[n].Place : std::string();
    Places[n] = scan[n].Found || scan[n].HeldElsewhere ? scan[n].Place : std::string();
  }
}

TUpdateEngine::TUpdateEngine(TBoardLink& link, TRunQuestions& questions) : link_(link), questions_(questions) {}

void TUpdateEngine::Subscribe(TRunObserver& observer) { observers_.push_back(&observer); }

void TUpdateEngine::Unsubscribe(TRunObserver& observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

void TUpdateEngine::Publish(const TRunEvent& event) {
  for (TRunObserver* observer : observers_) observer->Observe(event);
}

std::string TUpdateEngine::TimeText(std::uint64_t nanoseconds) {
  const std::uint64_t seconds = (nanoseconds + 500'000'000u) / 1'000'000'000u;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 24),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

void TUpdateEngine::Run(const TRunRequest& request) {
  startTime_ = link_.Platform.Clock.NowNs();
  Publish(run_event::TRequested{request});
  progressBase_ = 0;
  stepNumber_ = 1;
  failed_ = false;
  Publish(run_event::TQuestionAsked{});
  const bool confirmed = questions_.ConfirmWarning(kWarningText);
  Publish(run_event::TQuestionAnswered{"warning", confirmed ? 1 : 0});
  if (!confirmed) {
    Publish(run_event::TDeclined{});
    return;
  }
  running_ = true;
  stopped_ = false;
  run_ = TRunRecord{};
  run_.Started = UtcTimestamp();
  Publish(run_event::TStarted{&run_});
  stepCount_ = 0;
  // The steps as chosen when Update was pressed: a bare controller leaves out
  // RPD and Calibration for its own pass only.
  allBoards_ = request.AllBoards;
  if (allBoards_) {
    RunEveryBoard(request.Steps);
  } else if (StopRequested()) {
    // A pass that never began has no update to close: its log line says so.
    NoteNotStarted(request.Board);
    failed_ = true;
    run_.Reason = run_.Boards.back().Reason;
  } else {
    Pass(request.Board, request.Steps, true);
    if (failed_) run_.Reason = run_.Boards.back().Reason;
  }
  // A run that was asked to stop has not done all it was started for, even
  // when the stop came during its last pass.
  if (StopRequested()) {
    stopped_ = true;
    failed_ = true;
    if (run_.Reason.Empty()) run_.Reason = Reason(TReasonCode::Stopped, "the run was stopped");
    Log("   the run was stopped");
  }
  Finish();
}

void TUpdateEngine::RunEveryBoard(const TStepSelection& chosen) {
  // Each pass prepares and updates its own board, with its own gauge count.
  // A board whose pass failed is named, and the run as a whole has failed;
  // so has a run in which no pass ran at all.
  bool anyFailed = false;
  int passes = 0;
  const auto& places = findings_.Places;
  const bool placesGiven =
      !findings_.Bound && std::any_of(places.begin(), places.end(), [](const std::string& p) { return !p.empty(); });
  for (int board = 0; board < 4; ++board) {
    const auto n = static_cast<std::size_t>(board);
    // A run bound to the places given opens no index without one.
    if (placesGiven && places[n].empty()) continue;
    failed_ = false;
    stepNumber_ = 1;
    stepCount_ = 0;
    // Checked before each pass and never inside one: a board half written
    // does not start again.
    if (StopRequested()) {
      if (findings_.Found[n]) NoteNotStarted(board);
      continue;
    }
    // A board another program held at the scan is a board all the same:
    // its pass fails for it, rather than being passed over.
    if (!Pass(board, chosen, findings_.Found[n] || (findings_.Bound && !places[n].empty()))) continue;
    ++passes;
    if (failed_) {
      Log("   the update of board " + std::to_string(board) + " failed");
      if (run_.Reason.Empty()) run_.Reason = run_.Boards.back().Reason;
      anyFailed = true;
    }
  }
  failed_ = anyFailed || passes == 0 || stopped_;
  if (passes == 0) {
    if (!stopped_) {
      Log("   no board found to update");
      run_.Reason = Reason(TReasonCode::NoBoardFound, "no board found to update");
      ClosingMessage(FailedMessage(run_.Reason));
    } else if (run_.Reason.Empty()) {
      run_.Reason = Reason(TReasonCode::Stopped, "the run was stopped");
    }
  }
}

bool TUpdateEngine::Pass(int board, const TStepSelection& chosen, bool required) {
  const std::uint64_t began = link_.Platform.Clock.NowNs();
  run_.Boards.push_back(TBoardPassRecord{});
  run_.Boards.back().Started = UtcTimestamp();
  // The machine stays awake while the pass works on the board, not while its
  // closing message waits for the user.
  TSleepHold awake(inhibitor_);
  Prepare(board);
  if (failed_ && boardAbsent_) {
    if (!required) {
      // In a run of every board an index the scan found empty is passed over quietly.
      run_.Boards.pop_back();
      return false;
    }
    // A board bound to its place says why it is not to be had there; one
    // that opened says why it failed.
    const TUSBAdapter* pinned = link_.Adapter(currentBoard_);
    const TReasonCode code = PassRecord()->Reason.Code;
    const bool opened = code == TReasonCode::BoardUnidentified;
    const bool bound = pinned != nullptr && !pinned->Place.empty() && code != TReasonCode::BoardAbsent;
    if (bound || (allBoards_ && opened)) Log("   " + PassRecord()->Reason.Sentence);
    if (allBoards_ && !opened) Log("   board " + std::to_string(currentBoard_) + " could not be opened");
  }
  TStepSelection selection = chosen;
  verify_ = selection.Verify;
  compareFirst_ = selection.SkipUnchanged;
  TBoardPassRecord& pass = *PassRecord();
  const TUSBAdapter* adapter = link_.Adapter(currentBoard_);
  const bool bare = adapter != nullptr && adapter->DeviceKind == kKindBareController;
  // Until a read-back says otherwise, none was made; --no-verify says why,
  // where the RPD step is to run and could have read back.
  pass.Verify = "not run";
  if (!verify_ && skipReadBack_ && selection.Rpd && !bare && !boardAbsent_) pass.Verify = "skipped";
  Publish(run_event::TPassBegun{&pass, bare && !boardAbsent_});
  if (bare) {
    selection.Rpd = false;
    selection.Calibration = false;
  }
  stepCount_ += (selection.FlashData ? 1 : 0) + (selection.Rpd ? 1 : 0) + (selection.Calibration ? 1 : 0) +
                (selection.Firmware ? 1 : 0);
  if (!failed_) RunSteps(selection);
  // A controller without firmware has nothing for RPD or Calibration to
  // talk to: asked for, they fail the pass, after what could be written.
  if (bare && !failed_) {
    if (chosen.Rpd) RefuseStep("RPD");
    if (chosen.Calibration) RefuseStep("Calibration Values");
  }
  UnpinBoard();
  // Read whether or not the pass is written down, as the steps read it: a
  // window session and an unattended run of it read the clock alike.
  const std::uint64_t ended = link_.Platform.Clock.NowNs();
  TBoardPassRecord& done = *PassRecord();
  done.Result = failed_ ? "failed" : "ok";
  done.Changed = std::any_of(done.Steps.begin(), done.Steps.end(),
                             [](const TStepRecord& step) { return step.BytesWritten > 0; });
  if (!failed_) done.Reason = {};
  done.Ended = UtcTimestamp();
  done.DurationMs = (ended - began) / 1'000'000u;
  Publish(run_event::TPassEnded{&done});
  awake.Release();
  ClosingMessage(failed_ ? FailedMessage(done.Reason) : std::string(kSuccessText));
  progressBase_ = 0;
  overall_ = 0;
  Publish(run_event::TPassClosed{});
  return true;
}

bool TUpdateEngine::StopRequested() const { return stop_ != nullptr && stop_->Requested(); }

void TUpdateEngine::NoteNotStarted(int board) {
  if (board < 0 || board > 3) board = 0;
  const auto n = static_cast<std::size_t>(board);
  stopped_ = true;
  TBoardPassRecord pass;
  pass.Index = board;
  pass.Place = findings_.Places[n].empty() ? findings_.FoundAt[n] : findings_.Places[n];
  pass.Result = "not started";
  pass.Changed = false;
  pass.Verify = "not run";
  pass.Reason = Reason(TReasonCode::Stopped, "not started: the run was stopped");
  run_.Boards.push_back(pass);
  if (run_.Reason.Empty()) run_.Reason = pass.Reason;
  // Into the log of its own entry.
  Log("   board " + std::to_string(board) + " not started: the run was stopped");
  Publish(run_event::TPassEnded{PassRecord()});
}

void TUpdateEngine::UnpinBoard() {
  if (TUSBAdapter* adapter = link_.Adapter(currentBoard_)) {
    adapter->Place = findings_.Places[static_cast<std::size_t>(currentBoard_)];
  }
  if (!pinnedPlace_.empty()) Publish(run_event::TBoardPinned{pinnedPlace_, false});
  pinnedPlace_.clear();
}

TBoardPassRecord* TUpdateEngine::PassRecord() { return run_.Boards.empty() ? nullptr : &run_.Boards.back(); }

void TUpdateEngine::Log(const std::string& line) {
  run_.Log.push_back(line);
  if (TBoardPassRecord* pass = PassRecord(); pass != nullptr && running_) pass->Log.push_back(line);
  Publish(run_event::TLogLine{line});
}

void TUpdateEngine::SetUpdateFailed(const TFailureReason& reason) {
  TBoardPassRecord* pass = PassRecord();
  // The first reason of the pass stands: what followed came of it.
  if (pass != nullptr && running_ && (!failed_ || pass->Reason.Empty())) pass->Reason = reason;
  failed_ = true;
}

int TUpdateEngine::AskDeviceType() {
  Publish(run_event::TQuestionAsked{});
  const int answer = questions_.AskDeviceType();
  Publish(run_event::TQuestionAnswered{"devicetype", answer});
  return answer;
}

void TUpdateEngine::ShowMessage(const std::string& text) {
  Publish(run_event::TQuestionAsked{});
  questions_.ShowMessage(text);
}

bool TUpdateEngine::AskReEnumerate() {
  Publish(run_event::TQuestionAsked{});
  const bool again = questions_.AskReEnumerate(kReEnumerateText);
  Publish(run_event::TQuestionAnswered{"reenumerate", again ? 1 : 0});
  return again;
}

void TUpdateEngine::ShowReconnectFailed() {
  Publish(run_event::TQuestionAsked{});
  questions_.ShowCriticalError(kCriticalText);
}

void TUpdateEngine::ClosingMessage(const std::string& text) {
  Publish(run_event::TQuestionAsked{true});
  questions_.ShowMessage(text);
}

void TUpdateEngine::NoteFpgaImageWritten(const std::string& family, const std::string& generation,
                                         const std::string& image) {
  if (TBoardPassRecord* pass = PassRecord()) {
    pass->Family = family;
    pass->Generation = generation;
    pass->FpgaImageWritten = image;
  }
}

void TUpdateEngine::NoteFirmwareWritten(const std::string& label, const std::string& version) {
  if (TBoardPassRecord* pass = PassRecord()) {
    pass->FirmwareWritten = label;
    pass->FirmwareAfter = version;
  }
}

void TUpdateEngine::NoteVerified(bool matched) {
  if (TBoardPassRecord* pass = PassRecord()) pass->Verify = matched ? "ok" : "failed";
}

void TUpdateEngine::NoteDeviceFlags(std::uint32_t flags) {
  // On the second command protocol the flags tell a third-generation board,
  // as --list tells it; the first protocol's boards are known from the start.
  TBoardPassRecord* pass = PassRecord();
  if (pass == nullptr || !pass->Generation.empty() || link_.Adapter(currentBoard_)->Protocol != 2) return;
  pass->Generation = GenerationText(flags >= 2 ? TGeneration::CIII : TGeneration::CII);
}

void TUpdateEngine::NoteNoFirmwareStarts() {
  if (TBoardPassRecord* pass = PassRecord()) pass->FirmwareAfter = std::string();
}

void TUpdateEngine::Finish() {
  run_.Result = failed_ ? "failed" : "ok";
  if (!failed_) run_.Reason = {};
  running_ = false;
  Log("*** Finished ***");
  Publish(run_event::TEnded{&run_});
}

void TUpdateEngine::Prepare(int board) {
  failed_ = true;
  boardAbsent_ = true;
  currentBoard_ = board >= 0 && board <= 3 ? board : 0;
  PassRecord()->Index = currentBoard_;
  Publish(run_event::TBoardOpening{currentBoard_});
  Log("   Opening board " + std::to_string(currentBoard_));
  // An index the scan bound to no board is not opened: whichever board it
  // would count to now is not one the scan found there.
  const auto n = static_cast<std::size_t>(currentBoard_);
  const bool boundToNone = findings_.Bound && findings_.Places[n].empty() && !findings_.Found[n];
  if (boundToNone || OpenBoard(link_, currentBoard_) != 1) {
    // Only a board pinned to its place was looked for alone: an index alone
    // walks every board, and its last error may be another board's.
    const TUSBAdapter* adapter = boundToNone ? nullptr : link_.Adapter(currentBoard_);
    const bool pinned = adapter != nullptr && !adapter->Place.empty();
    const std::uint32_t error = pinned ? adapter->LastOpenError : 0;
    const std::string board = "board " + std::to_string(currentBoard_);
    // Where the scan found it (or another program's hold on it) names it.
    if (!findings_.Places[n].empty()) PassRecord()->Place = findings_.Places[n];
    // A board dropped while it was identified was opened: it is there, and
    // where it is is known, whether it was looked for by its place or not.
    if (const std::uint32_t unread = IdentifyError(adapter); unread != 0) {
      const std::string place = DevicePlace(adapter->DevicePathText());
      PassRecord()->Place = place;
      PassRecord()->Reason = {TReasonCode::BoardUnidentified,
                              (pinned ? "the board at place " + place : board) + " could not be identified: " +
                                  IdentErrorText(unread)};
      return;
    }
    if (error == kErrorSharingViolation) {
      PassRecord()->Reason = {TReasonCode::HeldByAnotherProgram, board + " is held by another program (32)"};
    } else if (error == kErrorAccessDenied) {
      PassRecord()->Reason = {TReasonCode::BoardRefused, board + " could not be opened: access denied (5)"};
    } else if (pinned && (error == 0 || error == kErrorFileNotFound)) {
      // Gone from its place since it was found there (pulled out, moved):
      // no other board is opened in its stead.
      PassRecord()->Reason = {TReasonCode::NoBoardAtPlace, AbsentPlaceLine(adapter->Place, {})};
    } else {
      PassRecord()->Reason = {TReasonCode::BoardAbsent, board + " could not be opened"};
    }
    return;
  }
  boardAbsent_ = false;
  TUSBAdapter& adapter = *link_.Adapter(currentBoard_);
  adapter.Place = DevicePlace(adapter.DevicePathText());
  pinnedPlace_ = adapter.Place;
  if (!pinnedPlace_.empty()) Publish(run_event::TBoardPinned{pinnedPlace_, true});
  NoteBoard(adapter);
  Log("   loading flash program...");
  const std::int32_t words = DownloadLoader(link_, currentBoard_, LoaderText(), LoaderLength());
  CloseBoard(link_, currentBoard_);
  Log("   ...finished with " + std::to_string(words) + " words");
  // A loader that did not get into the controller leaves code there that
  // answers nothing: no step may write through it.
  if (words != LoaderLength() - 13) {
    Log("   loading the flash program failed");
    PassRecord()->Reason = Reason(TReasonCode::LoaderFailed, "loading the flash program failed");
    return;
  }
  link_.Platform.Clock.Sleep(kAfterLoaderMs);
  failed_ = false;
}

void TUpdateEngine::NoteBoard(const TUSBAdapter& adapter) {
  TBoardPassRecord& pass = *PassRecord();
  pass.Place = adapter.Place;
  pass.Ident = adapter.GetIdent();
  pass.SerialNumber = SerialNumber(pass.Ident);
  const TBoardFamily family = FamilyFromIdentCode(IdentCode(pass.Ident));
  if (family != TBoardFamily::Unknown) pass.Family = FamilyName(family);
  if (adapter.Protocol == 1) pass.Generation = GenerationText(TGeneration::CI);
  if (adapter.DeviceFlags == 3) pass.Generation = GenerationText(TGeneration::CIII);
  if (adapter.DeviceKind != kKindBareController && adapter.FirmwareVersion != 0) {
    pass.FirmwareBefore = VersionText(adapter.FirmwareVersion);
  }
}

void TUpdateEngine::RunSteps(const TStepSelection& selection) {
  static constexpr TStep kFlashData{"Flashdata", true, TProtocolZero::FailAndEnd, UpdateFlashDataBody, kStepPauseMs};
  static constexpr TStep kRpd{"RPD", true, TProtocolZero::End, UpdateRpdBody, kStepPauseMs};
  static constexpr TStep kFirmware{"Firmware", true, TProtocolZero::Body, UpdateFirmwareBody, 0};
  static constexpr TStep kCalibration{"Calibration Values", true, TProtocolZero::End, CalibrationBody, 0};
  static constexpr TStep kDac{"DAC Data", false, TProtocolZero::End, UpdateDACDataBody, 0};
  static constexpr TStep kAltera{"Altera Data", false, TProtocolZero::End, UpdateAlteraDataBody, 0};
  if (selection.FlashData && !failed_) RunStep(kFlashData);
  if (selection.Rpd && !failed_) RunStep(kRpd);
  if (selection.Firmware && !failed_) RunStep(kFirmware);
  if (selection.Calibration && !failed_) RunStep(kCalibration);
  if (!failed_) RunStep(kDac);
  if (!failed_) RunStep(kAltera);
}

void TUpdateEngine::RunStep(const TStep& step) {
  Log(std::string("*** Update ") + step.Name + " ***");
  Publish(run_event::TStepBegun{step.Name});
  nothingToDo_ = false;
  // The clock is read whether or not the run is written down: a window and an
  // unattended run of one session read it alike, so either replays the other.
  const std::uint64_t began = link_.Platform.Clock.NowNs();
  stepBegan_ = began;
  const std::uint64_t bytesBefore = link_.DataBytesWritten;
  const TStepOpen open = OpenBoardForStep(link_, *this);
  if (open != TStepOpen::Opened) {
    SetUpdateFailed(open == TStepOpen::Cancelled
                        ? TFailureReason{TReasonCode::ReconnectCancelled,
                                         "the board could not be opened for the step, and reconnecting it was cancelled"}
                        : TFailureReason{TReasonCode::BoardLost,
                                         "the board could not be opened for the step, not even after reconnecting it"});
    EndStep(step, began, bytesBefore, "failed");
    if (step.Counted) AdvanceOverallGauge();
    return;
  }
  if (step.OnProtocolZero != TProtocolZero::Body && link_.Adapter(currentBoard_)->Protocol == 0) {
    CloseBoard(link_, currentBoard_);
    if (step.OnProtocolZero == TProtocolZero::FailAndEnd) FailStep(*this, TReasonCode::NoFirmwareYet, kControllerWithoutFirmware);
    EndStep(step, began, bytesBefore, failed_ ? "failed" : "nothing to do");
    return;
  }
  const std::uint64_t erasesBefore = link_.ErasesAsked;
  step.Body(link_, *this);
  const bool changed = link_.DataBytesWritten != bytesBefore || link_.ErasesAsked != erasesBefore;
  // Compared first and found as it is to be: the board is up to date.
  const bool upToDate = compareFirst_ && !failed_ && !nothingToDo_ && !changed && IsBoardOpen(link_, currentBoard_);
  if (upToDate) Log(kAlreadyUpToDate);
  if (!IsBoardOpen(link_, currentBoard_)) {
    // The board left the bus while the step worked on it: what the step wrote
    // is not known to be on the board. That, not what the step made of it,
    // is why the pass failed.
    Log("   the board was lost during the step");
    PassRecord()->Reason = Reason(TReasonCode::BoardLost, "the board was lost during the step");
    failed_ = true;
  }
  CloseBoard(link_, currentBoard_);
  EndStep(step, began, bytesBefore, failed_ ? "failed" : nothingToDo_ ? "nothing to do" : upToDate ? "up to date" : "ok");
  if (!step.Counted) return;
  AdvanceOverallGauge();
  if (step.PauseMs > 0) link_.Platform.Clock.Sleep(step.PauseMs);
}

void TUpdateEngine::RefuseStep(const char* name) {
  Log(std::string("*** Update ") + name + " ***");
  Publish(run_event::TStepBegun{name});
  const TFailureReason reason = Reason(TReasonCode::NoFirmwareYet, kControllerWithoutFirmware);
  Log(kControllerWithoutFirmware);
  SetUpdateFailed(reason);
  TBoardPassRecord& pass = *PassRecord();
  pass.Steps.push_back({name, "failed", 0, reason, 0});
  Publish(run_event::TStepEnded{&pass.Steps.back()});
}

void TUpdateEngine::EndStep(const TStep& step, std::uint64_t began, std::uint64_t bytesBefore, const char* result) {
  const std::uint64_t ended = link_.Platform.Clock.NowNs();
  TBoardPassRecord& pass = *PassRecord();
  // What the step's write requests carried to the board, as they went through.
  TStepRecord record{step.Name, result, (ended - began) / 1'000'000u, {}, link_.DataBytesWritten - bytesBefore};
  if (record.Result == "failed") record.Reason = pass.Reason;
  pass.Steps.push_back(record);
  Publish(run_event::TStepEnded{&pass.Steps.back()});
}

void TUpdateEngine::AdvanceOverallGauge() {
  if (stepCount_ <= 0) return;
  overall_ = std::clamp((100 / stepCount_) * stepNumber_, 0, 100);
  progressBase_ = overall_;
  ++stepNumber_;
  Publish(run_event::TOverallAdvanced{overall_});
}

run_event::TProgress GaugeProgress(int minValue, int maxValue, int position, int countedSteps, int progressBase,
                                   int overallBefore, std::uint64_t elapsedNs) {
  run_event::TProgress progress{minValue, maxValue, position, 0, -1, {}};
  const int span = maxValue - minValue;
  progress.StepPercent = span > 0 ? std::clamp((position - minValue) * 100 / span, 0, 100) : 0;
  int overall = overallBefore;
  if (countedSteps > 0) {
    overall = std::clamp(position / countedSteps + progressBase, 0, 100);
    progress.OverallPercent = overall;
  }
  if (overall > 0) progress.Estimate = TUpdateEngine::TimeText(elapsedNs * 100 / static_cast<std::uint64_t>(overall));
  return progress;
}

void TUpdateEngine::ShowUpdateProgress(int minValue, int maxValue, int position) {
  const std::uint64_t now = link_.Platform.Clock.NowNs();
  run_event::TProgress progress =
      GaugeProgress(minValue, maxValue, position, stepCount_, progressBase_, overall_, now - startTime_);
  progress.StepElapsedNs = now - stepBegan_;
  if (progress.OverallPercent >= 0) overall_ = progress.OverallPercent;
  Publish(progress);
  questions_.ProcessMessages();
}

}  // namespace velmarin
