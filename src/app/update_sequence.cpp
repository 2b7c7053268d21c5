/*
 * Carries out one press of Update: it asks for confirmation, then for each board loads a flash
 * program into the controller, runs the selected steps and reports the result. The steps share one
 * frame, RunStep, which opens the board, runs the step's body and closes the board again. failed_
 * ties them together: once it is set, the remaining steps of that board are skipped. StepCount,
 * StepNumber and ProgressBase carry the overall gauge from step to step.
 */
#include "app/update_sequence.h"

#include <cstdio>

#include "board/board_registry.h"
#include "board/settings_procedures.h"
#include "board/step_open.h"
#include "board/update_host.h"
#include "images/firmware_update.h"
#include "images/flash_data_update.h"
#include "images/fpga_update.h"
#include "images/image_catalogue.h"
#include "link/board_link.h"
#include "link/loader_download.h"

namespace velmarin {
namespace {

constexpr std::uint32_t kAfterLoaderMs = 3000;
constexpr std::uint32_t kStepPauseMs = 200;
constexpr unsigned kAllRunControls =
    kUpdateButton | kInfoButton | kQuitButton | kFlashDataBox | kRpdBox | kCalibrationBox | kFirmwareBox | kAdvancedBox;

}  // namespace

TUpdateSequence::TUpdateSequence(TBoardLink& link, TUpdateWindow& window) : link_(link), window_(window) {}

// Rounds to the nearest second, and the hours wrap at 24. For 3661.5 seconds the added half makes
// 3662, shown as 01:01:02.
std::string TUpdateSequence::TimeText(std::uint64_t nanoseconds) {
  const std::uint64_t seconds = (nanoseconds + 500'000'000u) / 1'000'000'000u;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 24),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

void TUpdateSequence::Button1Click() {
  StartTime = link_.Platform.Clock.NowNs();
  window_.SetStepGauge(0, 100, 0);
  ProgressBase = 0;
  StepNumber = 1;
  failed_ = false;
  window_.SetControlsEnabled(kAllRunControls, false);
  // A refusal gives back all the controls, including the boxes that Finish leaves disabled, as no
  // board has been touched.
  if (!window_.ConfirmWarning(kWarningText)) {
    window_.SetControlsEnabled(kAllRunControls, true);
    return;
  }
  running_ = true;
  window_.SetRunningNotice(kRunningText);
  StepCount = 0;

  // One board from opening to closing message. -1 stands for the board checked in the window, and
  // for that one an absent board is reported as a failure.
  auto pass = [this](int board) {
    InitUpdateProcess(board);
    if (board < 0) {
      currentBoard_ = window_.CheckedBoard();
    } else if (failed_ && boardAbsent_) {
      // In the all-devices mode an index without a board is passed over quietly.
      DeInitUpdateProcess();
      return;
    }
    // Read after the preparation, which may uncheck RPD and calibration for a bare controller;
    // read earlier, those steps would still be run and counted.
    const TStepSelection selection = window_.Selection();
    StepCount += (selection.FlashData ? 1 : 0) + (selection.Rpd ? 1 : 0) + (selection.Calibration ? 1 : 0) +
                 (selection.Firmware ? 1 : 0);
    if (!failed_) RunSteps(selection);
    DeInitUpdateProcess();
    window_.SetStatusBoard(currentBoard_);
    window_.SetRunningNotice("");
    window_.ShowMessage(failed_ ? kFailedText : kSuccessText);
    window_.SetStepGauge(0, 100, 0);
    ProgressBase = 0;
    window_.SetOverallGauge(0);
  };
  if (UpdateAllDevices) {
    // Each pass prepares and updates its own board, with its own gauge count.
    // A board whose pass failed is named, and the run as a whole has failed.
    bool anyFailed = false;
    for (int board = 0; board < 4; ++board) {
      failed_ = false;
      StepNumber = 1;
      StepCount = 0;
      pass(board);
      if (failed_ && !boardAbsent_) {
        window_.Log("   the update of board " + std::to_string(board) + " failed");
        anyFailed = true;
      }
    }
    // failed_ holds just the last pass's outcome at this point. If board 1 failed and board 2 was
    // updated, this makes the run count as failed.
    failed_ = anyFailed;
  } else {
    pass(-1);
  }
  Finish();
}

void TUpdateSequence::Finish() {
  // Flashdata, RPD and Calibration stay disabled until the program restarts.
  window_.SetControlsEnabled(kUpdateButton | kInfoButton | kQuitButton | kFirmwareBox | kAdvancedBox, true);
  running_ = false;
  window_.Log("*** Finished ***");
}

void TUpdateSequence::InitUpdateProcess(int board) {
  // Starts from the worst case, so each early return leaves the right state: failed and absent if
  // the board did not open, failed but present if the loader did not get in. Both are cleared only
  // on the way to success.
  failed_ = true;
  boardAbsent_ = true;
  currentBoard_ = board >= 0 && board <= 3 ? board : window_.CheckedBoard();
  if (currentBoard_ < 0 || currentBoard_ > 3) currentBoard_ = 0;
  window_.SetStatusBoard(currentBoard_);
  window_.Log("   Opening board " + std::to_string(currentBoard_));
  if (OpenBoard(link_, currentBoard_) != 1) return;
  boardAbsent_ = false;
  if (link_.Adapter(currentBoard_)->DeviceKind == kKindBareController) window_.UncheckRpdAndCalibration();
  window_.Log("   loading flash program...");
  const std::int32_t words = DownloadLoader(link_, currentBoard_, LoaderText(), LoaderLength());
  // Closed here because each step opens the board for itself.
  CloseBoard(link_, currentBoard_);
  window_.Log("   ...finished with " + std::to_string(words) + " words");
  // A loader that did not get into the controller leaves code there that
  // answers nothing: no step may write through it.
  if (words != LoaderLength() - 13) {
    window_.Log("   loading the flash program failed");
    return;
  }
  // The wait goes through the platform's clock, so it takes no real time on a virtual one.
  link_.Platform.Clock.Sleep(kAfterLoaderMs);
  failed_ = false;
}

// failed_ is looked at again before every step, as any of them may set it. The last two steps
// belong to every pass, even one with nothing selected.
void TUpdateSequence::RunSteps(const TStepSelection& selection) {
  if (selection.FlashData && !failed_) UpdateFlashData();
  if (selection.Rpd && !failed_) UpdateRpd();
  if (selection.Firmware && !failed_) UpdateFirmware();
  if (selection.Calibration && !failed_) UpdateCalibrationValues();
  if (!failed_) UpdateDACData();
  if (!failed_) UpdateAlteraData();
}

// onProtocolZero says what to do with a controller that reports protocol 0: run the body anyway,
// leave the step out quietly, or fail. The body is a plain function pointer, so it reaches the
// sequence through the host argument alone.
void TUpdateSequence::RunStep(const char* header, bool counted, TProtocolZero onProtocolZero,
                              void (*body)(TBoardLink&, TUpdateHost&), std::uint32_t pauseMs) {
  window_.Log(header);
  if (OpenBoardForStep(link_, *this) != TStepOpen::Opened) {
    failed_ = true;
    // A counted step that could not open the board still uses up its share of the gauge.
    if (counted) AdvanceOverallGauge();
    return;
  }
  if (onProtocolZero != TProtocolZero::Body && link_.Adapter(currentBoard_)->Protocol == 0) {
    CloseBoard(link_, currentBoard_);
    if (onProtocolZero == TProtocolZero::FailAndEnd) {
      window_.Log(kControllerWithoutFirmware);
      failed_ = true;
    }
    return;
  }
  body(link_, *this);
  // Has to be asked before CloseBoard, after which a lost board could not be told from one closed
  // normally.
  if (!IsBoardOpen(link_, currentBoard_)) {
    // The board left the bus while the step worked on it: what the step wrote
    // is not known to be on the board.
    window_.Log("   the board was lost during the step");
    failed_ = true;
  }
  CloseBoard(link_, currentBoard_);
  if (!counted) return;
  AdvanceOverallGauge();
  if (pauseMs > 0) link_.Platform.Clock.Sleep(pauseMs);
}

void TUpdateSequence::AdvanceOverallGauge() {
  if (StepCount <= 0) return;
  // Whole-number division: three steps give 33, 66 and 99. The value read back becomes the base
  // from which the next step's progress is added.
  window_.SetOverallGauge((100 / StepCount) * StepNumber);
  ProgressBase = window_.OverallGauge();
  ++StepNumber;
}

void TUpdateSequence::ShowUpdateProgress(int minValue, int maxValue, int position) {
  window_.SetStepGauge(minValue, maxValue, position);
  // The step's position is scaled to its share: with four steps, base 25 and position 60, the
  // gauge shows 60 / 4 + 25 = 40.
  if (StepCount > 0) window_.SetOverallGauge(position / StepCount + ProgressBase);
  const std::uint64_t elapsed = link_.Platform.Clock.NowNs() - StartTime;
  const int shown = window_.OverallGauge();
  // Estimates the whole duration, not the time left: 30 seconds at 40 percent gives 75 seconds,
  // shown as 00:01:15. At 0 there is nothing to divide by, so the old text stays.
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
  // The one step whose body also runs at protocol 0, so a controller without firmware can be given
  // some.
  RunStep("*** Update Firmware ***", true, TProtocolZero::Body, UpdateFirmwareBody, 0);
}

void TUpdateSequence::UpdateCalibrationValues() {
  // The boot sequence, written earlier in the run, copies two calibration
  // bytes: they follow the values this step writes.
  RunStep("*** Update Calibration Values ***", true, TProtocolZero::End,
          [](TBoardLink& link, TUpdateHost& host) {
            UpdateCalibrationValuesBody(link, host);
            // Skipped after a failure, so the boot sequence is not refreshed from values that may
            // not have been written.
            if (!host.UpdateFailed()) RefreshCalibrationEntries(link, host, host.CurrentBoard());
          },
          0);
}

void TUpdateSequence::UpdateDACData() {
  // Not counted, since StepCount covers just the four selectable steps; it leaves the step number
  // and gauge base alone.
  RunStep("*** Update DAC Data ***", false, TProtocolZero::End, UpdateDACDataBody, 0);
}

void TUpdateSequence::UpdateAlteraData() {
  RunStep("*** Update Altera Data ***", false, TProtocolZero::End, UpdateAlteraDataBody, 0);
}

}  // namespace velmarin
