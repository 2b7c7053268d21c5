#include "run/update_engine.h"

#include "outputs/run_report.h"

#include <algorithm>
#include <cstdio>

#include "board/board_registry.h"
#include "board/board_vocabulary.h"
#include "steps/settings_procedures.h"
#include "steps/step_open.h"
#include "steps/update_host.h"
#include "steps/firmware_update.h"
#include "steps/flash_data_update.h"
#include "steps/fpga_update.h"
#include "images/image_catalogue.h"
#include "link/board_link.h"
#include "link/loader_download.h"
#include "platform/power/sleep_inhibitor.h"
#include "platform/process/stop_request.h"

namespace velmarin {
namespace {

constexpr std::uint32_t kAfterLoaderMs = 3000;
constexpr std::uint32_t kStepPauseMs = 200;
constexpr unsigned kAllRunControls =
    kUpdateButton | kInfoButton | kQuitButton | kFlashDataBox | kRpdBox | kCalibrationBox | kFirmwareBox | kAdvancedBox |
    kVerifyBox;

// The name a step header gives its step: "*** Update RPD ***" -> "RPD".
std::string StepName(const std::string& header) {
  const std::string lead = "*** Update ";
  const std::string tail = " ***";
  if (header.size() < lead.size() + tail.size()) return header;
  return header.substr(lead.size(), header.size() - lead.size() - tail.size());
}

// Lets the system sleep again when the run ends, however it ends.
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

}  // namespace

TUpdateSequence::TUpdateSequence(TBoardLink& link, TUpdateWindow& window) : link_(link), window_(window) {}

std::string TUpdateSequence::TimeText(std::uint64_t nanoseconds) {
  const std::uint64_t seconds = (nanoseconds + 500'000'000u) / 1'000'000'000u;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 24),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

void TUpdateSequence::Button1Click() {
  StartTime = link_.Platform.Clock.NowNs();
  // The board of the whole run is the one chosen when Update was pressed: a
  // board clicked while the run waits changes the status bar only.
  const int pressedOn = window_.CheckedBoard();
  if (OnPress) OnPress(UpdateAllDevices ? -1 : pressedOn, window_.Selection());
  window_.SetStepGauge(0, 100, 0);
  ProgressBase = 0;
  StepNumber = 1;
  failed_ = false;
  window_.SetControlsEnabled(kAllRunControls, false);
  if (Answered("warning", window_.ConfirmWarning(BeforeQuestion(kWarningText))) == 0) {
    window_.SetControlsEnabled(kAllRunControls, true);
    return;
  }
  running_ = true;
  stopped_ = false;
  window_.SetRunningNotice(kRunningText);
  StepCount = 0;
  // The steps as chosen when Update was pressed: a bare controller leaves out
  // RPD and Calibration for its own pass only.
  const TStepSelection chosen = window_.Selection();

  if (UpdateAllDevices) {
    // Each pass prepares and updates its own board, with its own gauge count.
    // A board whose pass failed is named, and the run as a whole has failed;
    // so has a run in which no pass ran at all.
    bool anyFailed = false;
    int passes = 0;
    const bool bound = std::any_of(Places.begin(), Places.end(), [](const std::string& p) { return !p.empty(); });
    for (int board = 0; board < 4; ++board) {
      // A run bound to places opens no index without one.
      if (bound && Places[static_cast<std::size_t>(board)].empty()) continue;
      failed_ = false;
      StepNumber = 1;
      StepCount = 0;
      // Checked before each pass and never inside one: a board half
      // written does not start again.
      if (StopRequested()) {
        if (FoundByScan[static_cast<std::size_t>(board)]) NoteNotStarted(board);
        continue;
      }
      if (!Pass(board, chosen, FoundByScan[static_cast<std::size_t>(board)])) continue;
      ++passes;
      if (failed_) {
        Log("   the update of board " + std::to_string(board) + " failed");
        anyFailed = true;
      }
    }
    failed_ = anyFailed || passes == 0 || stopped_;
    if (passes == 0) {
      if (!stopped_) Log("   no board found to update");
      window_.SetRunningNotice("");
      window_.ShowMessage(BeforeQuestion(kFailedText));
    }
  } else if (StopRequested()) {
    NoteNotStarted(pressedOn);
    failed_ = true;
    window_.SetRunningNotice("");
    window_.ShowMessage(kFailedText);
  } else {
    Pass(pressedOn, chosen, true);
  }
  // A run that was asked to stop has not done all it was started for, even
  // when the stop came during its last pass.
  if (StopRequested()) {
    stopped_ = true;
    failed_ = true;
    Log("   the run was stopped");
  }
  Finish();
}

bool TUpdateSequence::Pass(int board, const TStepSelection& chosen, bool required) {
  const std::uint64_t began = link_.Platform.Clock.NowNs();
  if (Record != nullptr) {
    Record->Boards.push_back(TBoardPassRecord{});
    Record->Boards.back().Started = UtcTimestamp();
  }
  // The machine stays awake while the pass works on the board, not while its
  // closing message waits for the user.
  TSleepHold awake(SleepInhibitor);
  InitUpdateProcess(board);
  if (failed_ && boardAbsent_) {
    if (!required) {
      // In the all-devices mode an index the scan found empty is passed over quietly.
      if (Record != nullptr) Record->Boards.pop_back();
      DeInitUpdateProcess();
      return false;
    }
    if (UpdateAllDevices) Log("   board " + std::to_string(currentBoard_) + " could not be opened");
  }
  TStepSelection selection = chosen;
  verify_ = selection.Verify;
  if (TBoardPassRecord* pass = PassRecord()) {
    if (verify_) pass->Verify = "not run";
    if (OnPassBegun) OnPassBegun(*pass);
  }
  const TUSBAdapter* adapter = link_.Adapter(currentBoard_);
  if (adapter != nullptr && adapter->DeviceKind == kKindBareController) {
    selection.Rpd = false;
    selection.Calibration = false;
  }
  StepCount += (selection.FlashData ? 1 : 0) + (selection.Rpd ? 1 : 0) + (selection.Calibration ? 1 : 0) +
               (selection.Firmware ? 1 : 0);
  if (!failed_) RunSteps(selection);
  DeInitUpdateProcess();
  UnpinBoard();
  // Read whether or not the pass is written down, as the steps read it: a
  // window session and an unattended run of it read the clock alike.
  const std::uint64_t ended = link_.Platform.Clock.NowNs();
  if (TBoardPassRecord* pass = PassRecord()) {
    pass->Result = failed_ ? "failed" : "ok";
    pass->Ended = UtcTimestamp();
    pass->DurationMs = (ended - began) / 1'000'000u;
    if (OnPassEnded) OnPassEnded(*pass);
  }
  awake.Release();
  window_.SetStatusBoard(currentBoard_);
  window_.SetRunningNotice("");
  window_.ShowMessage(BeforeQuestion(failed_ ? kFailedText : kSuccessText));
  window_.SetStepGauge(0, 100, 0);
  ProgressBase = 0;
  window_.SetOverallGauge(0);
  return true;
}

bool TUpdateSequence::StopRequested() const { return Stop != nullptr && Stop->Requested(); }

void TUpdateSequence::NoteNotStarted(int board) {
  if (board < 0 || board > 3) board = 0;
  stopped_ = true;
  if (Record != nullptr) {
    TBoardPassRecord pass;
    pass.Index = board;
    pass.Place = Places[static_cast<std::size_t>(board)];
    if (pass.Place.empty()) pass.Place = FoundAt[static_cast<std::size_t>(board)];
    pass.Result = "not started";
    Record->Boards.push_back(pass);
  }
  // Into the log of its own entry.
  Log("   board " + std::to_string(board) + " not started: the run was stopped");
}

void TUpdateSequence::UnpinBoard() {
  if (TUSBAdapter* adapter = link_.Adapter(currentBoard_)) {
    adapter->Place = Places[static_cast<std::size_t>(currentBoard_)];
  }
  if (OnBoardUnpinned && !pinnedPlace_.empty()) OnBoardUnpinned(pinnedPlace_);
  pinnedPlace_.clear();
}

TBoardPassRecord* TUpdateSequence::PassRecord() {
  if (Record == nullptr || Record->Boards.empty()) return nullptr;
  return &Record->Boards.back();
}

void TUpdateSequence::Log(const std::string& line) {
  window_.Log(line);
  if (Record == nullptr) return;
  Record->Log.push_back(line);
  if (TBoardPassRecord* pass = PassRecord(); pass != nullptr && running_) pass->Log.push_back(line);
}

void TUpdateSequence::NoteFpgaImageWritten(const std::string& family, const std::string& generation,
                                           const std::string& image) {
  if (TBoardPassRecord* pass = PassRecord()) {
    pass->Family = family;
    pass->Generation = generation;
    pass->FpgaImageWritten = image;
  }
}

void TUpdateSequence::NoteFirmwareWritten(const std::string& label, const std::string& version) {
  if (TBoardPassRecord* pass = PassRecord()) {
    pass->FirmwareWritten = label;
    pass->FirmwareAfter = version;
  }
}

void TUpdateSequence::NoteVerified(bool matched) {
  if (TBoardPassRecord* pass = PassRecord()) pass->Verify = matched ? "ok" : "failed";
}

void TUpdateSequence::NoteDeviceFlags(std::uint32_t flags) {
  // On the second command protocol the flags tell a third-generation board,
  // as --list tells it; the first protocol's boards are known from the start.
  TBoardPassRecord* pass = PassRecord();
  if (pass == nullptr || !pass->Generation.empty() || link_.Adapter(currentBoard_)->Protocol != 2) return;
  pass->Generation = GenerationText(flags >= 2 ? TGeneration::CIII : TGeneration::CII);
}

void TUpdateSequence::NoteNoFirmwareStarts() {
  if (TBoardPassRecord* pass = PassRecord()) pass->FirmwareAfter = std::string();
}

void TUpdateSequence::Finish() {
  // Flashdata, RPD and Calibration stay disabled until the program restarts.
  window_.SetControlsEnabled(kUpdateButton | kInfoButton | kQuitButton | kFirmwareBox | kAdvancedBox | kVerifyBox,
                             true);
  if (Record != nullptr) Record->Result = failed_ ? "failed" : "ok";
  running_ = false;
  Log("*** Finished ***");
}

void TUpdateSequence::InitUpdateProcess(int board) {
  failed_ = true;
  boardAbsent_ = true;
  currentBoard_ = board >= 0 && board <= 3 ? board : window_.CheckedBoard();
  if (currentBoard_ < 0 || currentBoard_ > 3) currentBoard_ = 0;
  window_.SetStatusBoard(currentBoard_);
  if (TBoardPassRecord* pass = PassRecord()) pass->Index = currentBoard_;
  Log("   Opening board " + std::to_string(currentBoard_));
  if (OpenBoard(link_, currentBoard_) != 1) return;
  boardAbsent_ = false;
  TUSBAdapter& adapter = *link_.Adapter(currentBoard_);
  adapter.Place = DevicePlace(adapter.DevicePathText());
  pinnedPlace_ = adapter.Place;
  if (OnBoardPinned && !pinnedPlace_.empty()) OnBoardPinned(pinnedPlace_);
  if (adapter.DeviceKind == kKindBareController) window_.UncheckRpdAndCalibration();
  if (TBoardPassRecord* pass = PassRecord()) {
    pass->Place = adapter.Place;
    pass->Ident = adapter.GetIdent();
    pass->SerialNumber = SerialNumber(pass->Ident);
    const TBoardFamily family = FamilyFromIdentCode(IdentCode(pass->Ident));
    if (family != TBoardFamily::Unknown) pass->Family = FamilyName(family);
    if (adapter.Protocol == 1) pass->Generation = GenerationText(TGeneration::CI);
    if (adapter.DeviceFlags == 3) pass->Generation = GenerationText(TGeneration::CIII);
    if (adapter.DeviceKind != kKindBareController && adapter.FirmwareVersion != 0) {
      pass->FirmwareBefore = VersionText(adapter.FirmwareVersion);
    }
  }
  Log("   loading flash program...");
  const std::int32_t words = DownloadLoader(link_, currentBoard_, LoaderText(), LoaderLength());
  CloseBoard(link_, currentBoard_);
  Log("   ...finished with " + std::to_string(words) + " words");
  // A loader that did not get into the controller leaves code there that
  // answers nothing: no step may write through it.
  if (words != LoaderLength() - 13) {
    Log("   loading the flash program failed");
    return;
  }
  link_.Platform.Clock.Sleep(kAfterLoaderMs);
  failed_ = false;
}

void TUpdateSequence::RunSteps(const TStepSelection& selection) {
  if (selection.FlashData && !failed_) UpdateFlashData();
  if (selection.Rpd && !failed_) UpdateRpd();
  if (selection.Firmware && !failed_) UpdateFirmware();
  if (selection.Calibration && !failed_) UpdateCalibrationValues();
  if (!failed_) UpdateDACData();
  if (!failed_) UpdateAlteraData();
}

void TUpdateSequence::RunStep(const char* header, bool counted, TProtocolZero onProtocolZero,
                              void (*body)(TBoardLink&, TUpdateHost&), std::uint32_t pauseMs) {
  Log(header);
  nothingToDo_ = false;
  const std::uint64_t began = link_.Platform.Clock.NowNs();
  // The clock is read whether or not the run is written down: a window and an
  // unattended run of one session read it alike, so either replays the other.
  auto note = [&](const char* result) {
    const std::uint64_t ended = link_.Platform.Clock.NowNs();
    if (TBoardPassRecord* pass = PassRecord()) pass->Steps.push_back({StepName(header), result, (ended - began) / 1'000'000u});
  };
  if (OpenBoardForStep(link_, *this) != TStepOpen::Opened) {
    failed_ = true;
    note("failed");
    if (counted) AdvanceOverallGauge();
    return;
  }
  if (onProtocolZero != TProtocolZero::Body && link_.Adapter(currentBoard_)->Protocol == 0) {
    CloseBoard(link_, currentBoard_);
    if (onProtocolZero == TProtocolZero::FailAndEnd) {
      Log(kControllerWithoutFirmware);
      failed_ = true;
    }
    note(failed_ ? "failed" : "nothing to do");
    return;
  }
  body(link_, *this);
  if (!IsBoardOpen(link_, currentBoard_)) {
    // The board left the bus while the step worked on it: what the step wrote
    // is not known to be on the board.
    Log("   the board was lost during the step");
    failed_ = true;
  }
  CloseBoard(link_, currentBoard_);
  note(failed_ ? "failed" : nothingToDo_ ? "nothing to do" : "ok");
  if (!counted) return;
  AdvanceOverallGauge();
  if (pauseMs > 0) link_.Platform.Clock.Sleep(pauseMs);
}

void TUpdateSequence::AdvanceOverallGauge() {
  if (StepCount <= 0) return;
  window_.SetOverallGauge((100 / StepCount) * StepNumber);
  ProgressBase = window_.OverallGauge();
  ++StepNumber;
}

void TUpdateSequence::ShowUpdateProgress(int minValue, int maxValue, int position) {
  window_.SetStepGauge(minValue, maxValue, position);
  if (StepCount > 0) window_.SetOverallGauge(position / StepCount + ProgressBase);
  const std::uint64_t elapsed = link_.Platform.Clock.NowNs() - StartTime;
  const int shown = window_.OverallGauge();
  if (shown > 0) window_.SetEstimate(TimeText(elapsed * 100 / static_cast<std::uint64_t>(shown)));
  window_.ProcessMessages();
}

void TUpdateSequence::UpdateFlashData() {
  RunStep("*** Update Flashdata ***", true, TProtocolZero::FailAndEnd, UpdateFlashDataBody, kStepPauseMs);
}

void TUpdateSequence::UpdateRpd() {
  RunStep("*** Update RPD ***", true, TProtocolZero::End, UpdateRpdBody, kStepPauseMs);
}

void TUpdateSequence::UpdateFirmware() {
  RunStep("*** Update Firmware ***", true, TProtocolZero::Body, UpdateFirmwareBody, 0);
}

void TUpdateSequence::UpdateCalibrationValues() {
  // The boot sequence, written earlier in the run, copies two calibration
  // bytes: they follow the values this step writes.
  RunStep("*** Update Calibration Values ***", true, TProtocolZero::End,
          [](TBoardLink& link, TUpdateHost& host) {
            UpdateCalibrationValuesBody(link, host);
            if (!host.UpdateFailed()) RefreshCalibrationEntries(link, host, host.CurrentBoard());
          },
          0);
}

void TUpdateSequence::UpdateDACData() {
  RunStep("*** Update DAC Data ***", false, TProtocolZero::End, UpdateDACDataBody, 0);
}

void TUpdateSequence::UpdateAlteraData() {
  RunStep("*** Update Altera Data ***", false, TProtocolZero::End, UpdateAlteraDataBody, 0);
}

}  // namespace velmarin
