#include <gtest/gtest.h>
#include "sim/driver_requests.h"
#include "platform/win_errors.h"

#include "sim/board_profile.h"
#include "sim/board_sets.h"
#include "support/scripted_window.h"
#include "support/sim_rig.h"
#include "app/board_scan.h"
#include "app/update_sequence.h"

namespace velmarin {
namespace {

using test::TScriptedWindow;

constexpr unsigned kEight =
    kUpdateButton | kInfoButton | kQuitButton | kFlashDataBox | kRpdBox | kCalibrationBox | kFirmwareBox | kAdvancedBox;

// Virtual boards, a scripted window and the sequence, after the start-up scan.
struct SequenceRig {
  test::TSimRig rig;
  TScriptedWindow window;
  TUpdateSequence sequence{rig.Link, window};

  explicit SequenceRig(const char* set = "default") {
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet(set));
    for (int n = 0; n < 4; ++n) ScanBoard(rig.Link, n);
    rig.Bus.Transcript().Clear();
  }
  std::vector<std::string> Headers() const {
    std::vector<std::string> headers;
    for (const std::string& line : window.Lines) {
      if (line.rfind("***", 0) == 0) headers.push_back(line);
    }
    return headers;
  }
};

TEST(UpdateSequence, CancelAtTheWarningChangesNothing) {
  SequenceRig r;
  r.window.WarningAnswer = false;
  r.sequence.Button1Click();
  EXPECT_TRUE(r.window.Lines.empty());
  EXPECT_EQ(r.window.Disabled, 0u);
  EXPECT_EQ(r.window.Dialogs, (std::vector<std::string>{"warning"}));
  EXPECT_EQ(r.rig.Bus.Transcript().Size(), 0u);
}

TEST(UpdateSequence, DefaultRunOnASecondGenerationBoard) {
  SequenceRig r;
  r.sequence.Button1Click();
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Update RPD ***",
                                                   "*** Update DAC Data ***", "*** Update Altera Data ***",
                                                   "*** Finished ***"}));
  const std::vector<std::string> start(r.window.Lines.begin(), r.window.Lines.begin() + 3);
  EXPECT_EQ(start, (std::vector<std::string>{"   Opening board 0", "   loading flash program...",
                                             "   ...finished with 11663 words"}));
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kSuccessText}));
  EXPECT_FALSE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.sequence.StepCount, 2);
  // Flashdata, RPD and Calibration stay disabled until the program restarts.
  EXPECT_EQ(r.window.Disabled, unsigned{kFlashDataBox | kRpdBox | kCalibrationBox});
  EXPECT_EQ(r.window.OverallPosition, 0);
  EXPECT_EQ(r.window.StepGauge, 0);
  EXPECT_EQ(r.window.Notice, "");
  // Each counted step is worth 50.
  EXPECT_NE(std::find(r.window.OverallHistory.begin(), r.window.OverallHistory.end(), 50), r.window.OverallHistory.end());
  EXPECT_NE(std::find(r.window.OverallHistory.begin(), r.window.OverallHistory.end(), 100), r.window.OverallHistory.end());
  // The loader's 3 s and the two 200 ms pauses of the image steps (Flashdata has a second inside its body).
  const auto& waits = r.rig.Clock.Waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 3000u), 1);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 200u), 3);
}

TEST(UpdateSequence, NoStepBoxChecked) {
  SequenceRig r;
  r.window.Steps = {false, false, false, false};
  r.sequence.Button1Click();
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update DAC Data ***", "*** Update Altera Data ***",
                                                   "*** Finished ***"}));
  EXPECT_EQ(r.sequence.StepCount, 0);
  for (int position : r.window.OverallHistory) EXPECT_EQ(position, 0);
  EXPECT_EQ(r.window.Estimate, "00:00");
}

TEST(UpdateSequence, ControllerWithoutFirmware) {
  SequenceRig r("bare");
  r.sequence.Button1Click();
  EXPECT_FALSE(r.window.Steps.Rpd);
  EXPECT_FALSE(r.window.Steps.Calibration);
  EXPECT_EQ(r.sequence.StepCount, 1);
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Finished ***"}));
  // The log says why the step ended.
  const auto header = std::find(r.window.Lines.begin(), r.window.Lines.end(), "*** Update Flashdata ***");
  ASSERT_NE(header, r.window.Lines.end());
  EXPECT_EQ(*(header + 1), "   the controller has no firmware yet: update the firmware alone first");
  EXPECT_TRUE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kFailedText}));

  // A second run appends to the same log and keeps the selection the first left.
  const std::size_t before = r.window.Lines.size();
  r.window.Steps.FlashData = false;
  r.window.Steps.Firmware = true;
  r.window.DeviceTypeAnswers = {20};
  r.sequence.Button1Click();
  EXPECT_GT(r.window.Lines.size(), before);
  EXPECT_EQ(r.window.Lines[before], "   Opening board 0");
  EXPECT_EQ(r.sequence.StepCount, 1);
  EXPECT_FALSE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.window.Messages.back(), kSuccessText);
}

TEST(UpdateSequence, CancelInTheReconnectQuestionOfRpd) {
  SequenceRig r("standard-cii");  // one board: a lost board is not replaced by the next
  r.window.OnLog = [&r](const std::string& line) {
    if (line == "*** Update RPD ***") r.rig.Bus.Unplug(sim::BoardInstanceName(0));
  };
  r.sequence.Button1Click();
  EXPECT_EQ(r.sequence.StepCount, 2);
  EXPECT_EQ(r.sequence.StepNumber, 3);
  EXPECT_EQ(r.window.OverallHistory[r.window.OverallHistory.size() - 2], 100);  // before the end-of-run reset
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Update RPD ***", "*** Finished ***"}));
  EXPECT_EQ(r.window.Dialogs, (std::vector<std::string>{"warning", "reenumerate", "message"}));
  EXPECT_EQ(r.window.Messages.back(), kFailedText);
}

TEST(UpdateSequence, ReconnectThatFailsAgain) {
  SequenceRig r("standard-cii");  // one board: a lost board is not replaced by the next
  r.window.ReEnumerateAnswers = {true};
  r.window.OnLog = [&r](const std::string& line) {
    if (line == "*** Update RPD ***") r.rig.Bus.Unplug(sim::BoardInstanceName(0));
  };
  r.sequence.Button1Click();
  EXPECT_EQ(r.window.Dialogs, (std::vector<std::string>{"warning", "reenumerate", "critical", "message"}));
  const std::vector<std::string> tail(r.window.Lines.end() - 3, r.window.Lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"   ...failed!", "   Manual ReEnumerate failed!", "*** Finished ***"}));
  EXPECT_TRUE(r.sequence.UpdateFailed());
}

TEST(UpdateSequence, ReconnectedBoardGoesOn) {
  SequenceRig r("standard-cii");  // one board: a lost board is not replaced by the next
  r.window.ReEnumerateAnswers = {true};
  r.window.OnLog = [&r](const std::string& line) {
    const std::string name = sim::BoardInstanceName(0);
    if (line == "*** Update RPD ***") r.rig.Bus.Unplug(name);
    if (line == "   ...failed!") r.rig.Bus.Plug(name);
  };
  r.sequence.Button1Click();
  EXPECT_FALSE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.window.Messages.back(), kSuccessText);
}

TEST(UpdateSequence, EstimateFromProgress) {
  SequenceRig r;
  r.sequence.StartTime = r.rig.Clock.NowNs();
  r.rig.Clock.Advance(60'000'000'000u);
  r.sequence.StepCount = 2;
  r.sequence.ProgressBase = 25;
  r.sequence.ShowUpdateProgress(0, 100, 50);
  EXPECT_EQ(r.window.OverallPosition, 50);
  EXPECT_EQ(r.window.StepGauge, 50);
  EXPECT_EQ(r.window.Estimate, "00:02:00");
  r.sequence.ShowUpdateProgress(0, 100, -60);  // the gauge clamps; nothing to estimate from 0
  EXPECT_EQ(r.window.OverallPosition, 0);
  EXPECT_EQ(r.window.Estimate, "00:02:00");
}

TEST(UpdateSequence, ThreeCountedStepsEndAt99) {
  SequenceRig r;
  r.window.Steps = {true, true, true, false};
  r.sequence.Button1Click();
  EXPECT_FALSE(r.sequence.UpdateFailed());
  const int highest = *std::max_element(r.window.OverallHistory.begin(), r.window.OverallHistory.end());
  EXPECT_EQ(highest, 99);
  EXPECT_EQ(r.sequence.ProgressBase, 0);
}

TEST(UpdateSequence, BoardThatCannotBeOpenedForPreparation) {
  SequenceRig r;
  r.window.Board = 3;
  r.sequence.Button1Click();
  EXPECT_EQ(r.window.Lines, (std::vector<std::string>{"   Opening board 3", "*** Finished ***"}));
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kFailedText}));
  EXPECT_EQ(r.window.StatusBoard, "Board: 3");
}

TEST(UpdateSequence, UnknownDeviceCancelStopsTheRun) {
  SequenceRig r("unknown-ident");
  r.sequence.Button1Click();
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Update RPD ***", "*** Finished ***"}));
  EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   no board type was chosen, nothing written"),
            r.window.Lines.end());
  EXPECT_EQ(r.window.Messages.back(), kFailedText);
}

TEST(UpdateSequence, UpdateAllDevicesPreparesEachBoard) {
  SequenceRig r("two");
  r.sequence.UpdateAllDevices = true;
  r.sequence.Button1Click();
  std::vector<std::string> opening;
  for (const std::string& line : r.window.Lines) {
    if (line.rfind("   Opening board", 0) == 0) opening.push_back(line);
  }
  EXPECT_EQ(opening, (std::vector<std::string>{"   Opening board 0", "   Opening board 1", "   Opening board 2",
                                               "   Opening board 3"}));
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kSuccessText, kSuccessText}));
  EXPECT_EQ(r.rig.Bus.Boards()[0]->Epcs.BulkErases + r.rig.Bus.Boards()[1]->Epcs.BulkErases, 2u);
  EXPECT_EQ(std::count(r.window.Lines.begin(), r.window.Lines.end(), "*** Finished ***"), 1);
}

TEST(UpdateSequence, UpdateAllDevicesNamesABoardWhoseLoaderFailedAndFailsTheRun) {
  SequenceRig r("two");
  r.sequence.UpdateAllDevices = true;
  // The second board refuses the loader download.
  sim::TVirtualBoard& second = *r.rig.Bus.Boards()[1];
  second.Faults.Refusals.push_back({sim::kDriverDownload, kErrorBusy, 0, 1});
  r.sequence.Button1Click();
  EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   the update of board 1 failed"),
            r.window.Lines.end());
  EXPECT_EQ(std::count(r.window.Lines.begin(), r.window.Lines.end(), "   the update of board 0 failed"), 0);
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kSuccessText, kFailedText}));
  EXPECT_TRUE(r.sequence.UpdateFailed());
}

TEST(UpdateSequence, TimeText) {
  EXPECT_EQ(TUpdateSequence::TimeText(0), "00:00:00");
  EXPECT_EQ(TUpdateSequence::TimeText(3'725'000'000'000u), "01:02:05");
}

}  // namespace
}  // namespace velmarin
