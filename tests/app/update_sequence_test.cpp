#include <gtest/gtest.h>
#include "sim/board/driver_requests.h"
#include "platform/devices/win_errors.h"

#include "sim/sets/board_profile.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/scripted_window.h"
#include "support/rigs/sim_rig.h"
#include "run/board_scan.h"
#include "run/update_engine.h"
#include "run/window_view.h"
#include "images/image_catalogue.h"
#include "platform/power/sleep_inhibitor.h"
#include "board/epcs_access.h"
#include "link/board_commands.h"
#include "program/program_options.h"

namespace velmarin {
namespace {

using test::TScriptedWindow;

// The closing message of a failed run, with its reason beneath.
std::string Failed(const char* reason) { return std::string(kFailedText) + "\r\n\r\n" + reason; }

constexpr unsigned kEight =
    kUpdateButton | kInfoButton | kQuitButton | kFlashDataBox | kRpdBox | kCalibrationBox | kFirmwareBox | kAdvancedBox;

// Virtual boards, a scripted window and the sequence, after the start-up scan.
struct SequenceRig {
  test::TSimRig rig;
  TScriptedWindow window;
  TUpdateEngine sequence{rig.Link, window};
  TWindowView view{window};
  TRunRecord record;  // the last run's, as it ended
  std::unique_ptr<TRunObserver> keeper = MakeObserver([this](const TRunEvent& event) {
    if (const auto* ended = std::get_if<run_event::TEnded>(&event)) record = *ended->Run;
  });

  explicit SequenceRig(const char* set = "default") {
    sequence.Subscribe(view);
    sequence.Subscribe(*keeper);
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet(set));
    for (int n = 0; n < 4; ++n) ScanBoard(rig.Link, n);
    rig.Bus.Transcript().Clear();
  }
  bool all = false;  // "update all devices"
  void Press() { sequence.Run({window.CheckedBoard(), all, window.Selection()}); }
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
  r.Press();
  EXPECT_TRUE(r.window.Lines.empty());
  EXPECT_EQ(r.window.Disabled, 0u);
  EXPECT_EQ(r.window.Dialogs, (std::vector<std::string>{"warning"}));
  EXPECT_EQ(r.rig.Bus.Transcript().Size(), 0u);
}

TEST(UpdateSequence, DefaultRunOnASecondGenerationBoard) {
  SequenceRig r;
  r.Press();
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Update RPD ***",
                                                   "*** Update DAC Data ***", "*** Update Altera Data ***",
                                                   "*** Finished ***"}));
  const std::vector<std::string> start(r.window.Lines.begin(), r.window.Lines.begin() + 3);
  EXPECT_EQ(start, (std::vector<std::string>{"   Opening board 0", "   loading flash program...",
                                             "   ...finished with 11663 words"}));
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kSuccessText}));
  EXPECT_FALSE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.sequence.CountedSteps(), 2);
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
  r.Press();
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update DAC Data ***", "*** Update Altera Data ***",
                                                   "*** Finished ***"}));
  EXPECT_EQ(r.sequence.CountedSteps(), 0);
  for (int position : r.window.OverallHistory) EXPECT_EQ(position, 0);
  EXPECT_EQ(r.window.Estimate, "00:00");
}

TEST(UpdateSequence, ControllerWithoutFirmware) {
  SequenceRig r("bare");
  r.Press();
  EXPECT_FALSE(r.window.Steps.Rpd);
  EXPECT_FALSE(r.window.Steps.Calibration);
  EXPECT_EQ(r.sequence.CountedSteps(), 1);
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Finished ***"}));
  // The log says why the step ended.
  const auto header = std::find(r.window.Lines.begin(), r.window.Lines.end(), "*** Update Flashdata ***");
  ASSERT_NE(header, r.window.Lines.end());
  EXPECT_EQ(*(header + 1), "   the controller has no firmware yet: update the firmware alone first");
  EXPECT_TRUE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{Failed("the controller has no firmware yet: update the firmware alone first")}));

  // A second run appends to the same log and keeps the selection the first left.
  const std::size_t before = r.window.Lines.size();
  r.window.Steps.FlashData = false;
  r.window.Steps.Firmware = true;
  r.window.DeviceTypeAnswers = {20};
  r.Press();
  EXPECT_GT(r.window.Lines.size(), before);
  EXPECT_EQ(r.window.Lines[before], "   Opening board 0");
  EXPECT_EQ(r.sequence.CountedSteps(), 1);
  EXPECT_FALSE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.window.Messages.back(), kSuccessText);
}

// RPD and Calibration have nothing to talk to on a controller without
// firmware: asked for, each is in the record as failed with the reason, and
// the run fails; what could be written (the firmware) still is.
TEST(UpdateSequence, ABareControllerFailsTheStepsItCannotRun) {
  struct {
    TStepSelection Steps;
    std::vector<std::string> Results;  // the steps' names and results, in the record's order
    bool FirmwareWritten;
  } const cases[] = {
      {{false, true, false, false}, {"DAC Data nothing to do", "Altera Data nothing to do", "RPD failed"}, false},
      {{false, false, true, false},
       {"DAC Data nothing to do", "Altera Data nothing to do", "Calibration Values failed"},
       false},
      {{false, true, false, true}, {"Firmware ok", "DAC Data ok", "Altera Data ok", "RPD failed"}, true},
  };
  for (const auto& c : cases) {
    SequenceRig r("bare");
    r.window.Steps = c.Steps;
    r.window.DeviceTypeAnswers = {20};
    r.Press();
    EXPECT_TRUE(r.sequence.UpdateFailed());
    std::vector<std::string> results;
    for (const TStepRecord& step : r.record.Boards.at(0).Steps) results.push_back(step.Name + " " + step.Result);
    EXPECT_EQ(results, c.Results);
    EXPECT_EQ(r.record.Boards[0].Reason.Code, TReasonCode::NoFirmwareYet);
    EXPECT_EQ(r.window.Messages.back(), Failed("the controller has no firmware yet: update the firmware alone first"));
    EXPECT_EQ(r.record.Boards[0].FirmwareWritten.empty(), !c.FirmwareWritten);
  }
}

TEST(UpdateSequence, CancelInTheReconnectQuestionOfRpd) {
  SequenceRig r("standard-cii");  // one board: a lost board is not replaced by the next
  r.window.OnLog = [&r](const std::string& line) {
    if (line == "*** Update RPD ***") r.rig.Bus.Unplug(sim::BoardInstanceName(0));
  };
  r.Press();
  EXPECT_EQ(r.sequence.CountedSteps(), 2);
  EXPECT_EQ(r.sequence.NextStepNumber(), 3);
  EXPECT_EQ(r.window.OverallHistory[r.window.OverallHistory.size() - 2], 100);  // before the end-of-run reset
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Update RPD ***", "*** Finished ***"}));
  EXPECT_EQ(r.window.Dialogs, (std::vector<std::string>{"warning", "reenumerate", "message"}));
  EXPECT_EQ(r.window.Messages.back(), Failed("the board could not be opened for the step, and reconnecting it was cancelled"));
}

TEST(UpdateSequence, ReconnectThatFailsAgain) {
  SequenceRig r("standard-cii");  // one board: a lost board is not replaced by the next
  r.window.ReEnumerateAnswers = {true};
  r.window.OnLog = [&r](const std::string& line) {
    if (line == "*** Update RPD ***") r.rig.Bus.Unplug(sim::BoardInstanceName(0));
  };
  r.Press();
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
  r.Press();
  EXPECT_FALSE(r.sequence.UpdateFailed());
  EXPECT_EQ(r.window.Messages.back(), kSuccessText);
}

TEST(UpdateSequence, EstimateFromProgress) {
  SequenceRig r;
  // 60 s into the run, halfway through the second of two counted steps.
  r.view.Observe(GaugeProgress(0, 100, 50, 2, 25, 25, 60'000'000'000u));
  EXPECT_EQ(r.window.OverallPosition, 50);
  EXPECT_EQ(r.window.StepGauge, 50);
  EXPECT_EQ(r.window.Estimate, "00:02:00");
  r.view.Observe(GaugeProgress(0, 100, -60, 2, 25, 50, 60'000'000'000u));  // the gauge clamps; nothing to estimate from 0
  EXPECT_EQ(r.window.OverallPosition, 0);
  EXPECT_EQ(r.window.Estimate, "00:02:00");
}

TEST(UpdateSequence, ThreeCountedStepsEndAt99) {
  SequenceRig r;
  r.window.Steps = {true, true, true, false};
  r.Press();
  EXPECT_FALSE(r.sequence.UpdateFailed());
  const int highest = *std::max_element(r.window.OverallHistory.begin(), r.window.OverallHistory.end());
  EXPECT_EQ(highest, 99);
  // The next run's gauge starts from nothing.
  EXPECT_EQ(r.window.OverallPosition, 0);
}

TEST(UpdateSequence, BoardThatCannotBeOpenedForPreparation) {
  SequenceRig r;
  r.window.Board = 3;
  r.Press();
  EXPECT_EQ(r.window.Lines, (std::vector<std::string>{"   Opening board 3", "*** Finished ***"}));
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{Failed("board 3 could not be opened")}));
  EXPECT_EQ(r.window.StatusBoard, "Board: 3");
}

// The window keeps answering during the 3 s after the loader: a click on
// another board then changes the status bar, never the board the steps write.
TEST(UpdateSequence, AnotherBoardClickedDuringTheWaitGetsNoStep) {
  SequenceRig r("two");
  sim::TVirtualBoard& prepared = *r.rig.Bus.Boards()[0];
  sim::TVirtualBoard& other = *r.rig.Bus.Boards()[1];
  const auto otherEeprom = other.Eeprom.Bytes();
  r.window.OnLog = [&](const std::string& line) {
    if (line.rfind("   ...finished with", 0) == 0) r.window.Board = 1;
  };
  r.Press();
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kSuccessText}));
  EXPECT_EQ(std::count(r.window.Lines.begin(), r.window.Lines.end(), "   Opening board 1"), 0);
  EXPECT_EQ(prepared.Epcs.BulkErases, 1u);
  EXPECT_EQ(other.Epcs.BulkErases, 0u);
  EXPECT_EQ(other.Eeprom.Bytes(), otherEeprom);
  EXPECT_EQ(r.window.StatusBoard, "Board: 0");
}

// The prepared board does not come back after the loader; the next board on
// the bus would now be the first that opens. The steps look for the prepared
// board at its place and fail, and the other board is never written.
TEST(UpdateSequence, ABoardThatTakesThePreparedBoardsIndexGetsNoStep) {
  SequenceRig r("two");
  sim::TVirtualBoard& prepared = *r.rig.Bus.Boards()[0];
  sim::TVirtualBoard& other = *r.rig.Bus.Boards()[1];
  const auto otherEeprom = other.Eeprom.Bytes();
  r.window.OnLog = [&](const std::string& line) {
    if (line.rfind("   ...finished with", 0) == 0) r.rig.Bus.Unplug(prepared.Name());
  };
  r.window.ReEnumerateAnswers = {true};  // OK once: the board is still not back
  r.Press();
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{Failed("the board could not be opened for the step, not even after reconnecting it")}));
  EXPECT_EQ(r.window.Dialogs, (std::vector<std::string>{"warning", "reenumerate", "critical", "message"}));
  EXPECT_EQ(other.Epcs.BulkErases, 0u);
  EXPECT_EQ(other.Eeprom.Bytes(), otherEeprom);
  EXPECT_EQ(other.Code, sim::TCodeKind::Firmware) << "no loader, no write";
  // Once the run has ended, index 0 is again the first board that opens.
  EXPECT_TRUE(r.rig.Link.Adapter(0)->Place.empty());
  EXPECT_TRUE(ScanBoard(r.rig.Link, 0).Found);
}

TEST(UpdateSequence, UnknownDeviceCancelStopsTheRun) {
  SequenceRig r("unknown-ident");
  r.Press();
  EXPECT_EQ(r.Headers(), (std::vector<std::string>{"*** Update Flashdata ***", "*** Update RPD ***", "*** Finished ***"}));
  EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   no board type was chosen, nothing written"),
            r.window.Lines.end());
  EXPECT_EQ(r.window.Messages.back(), Failed("no board type was chosen, nothing written"));
}

TEST(UpdateSequence, UpdateAllDevicesPreparesEachBoard) {
  SequenceRig r("two");
  r.all = true;
  r.Press();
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
  r.all = true;
  // The second board refuses the loader download.
  sim::TVirtualBoard& second = *r.rig.Bus.Boards()[1];
  second.Faults.Refusals.push_back({sim::kDriverDownload, kErrorBusy, 0, 1});
  r.Press();
  EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   the update of board 1 failed"),
            r.window.Lines.end());
  EXPECT_EQ(std::count(r.window.Lines.begin(), r.window.Lines.end(), "   the update of board 0 failed"), 0);
  EXPECT_EQ(r.window.Messages, (std::vector<std::string>{kSuccessText, Failed("loading the flash program failed")}));
  EXPECT_TRUE(r.sequence.UpdateFailed());
}

// "update all devices" that updated nothing has failed: no board at all, or
// boards the scan found that cannot be opened at their pass (held by another
// program, refused), which are named.
TEST(UpdateSequence, UpdateAllDevicesThatUpdatedNothingFails) {
  {
    SequenceRig r("none");
    TRunRecord& record = r.record;
    r.all = true;
    r.Press();
    EXPECT_TRUE(r.sequence.UpdateFailed());
    EXPECT_EQ(record.Result, "failed");
    EXPECT_TRUE(record.Boards.empty());
    EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   no board found to update"),
              r.window.Lines.end());
    EXPECT_EQ(r.window.Messages, (std::vector<std::string>{Failed("no board found to update")}));
  }
  {
    SequenceRig r("two");
    TRunRecord& record = r.record;
    r.all = true;
    r.sequence.Findings().Found = {true, true, false, false};
    std::uint32_t error = 0;
    const DeviceHandle held = r.rig.Bus.Open(r.rig.Bus.Boards()[0]->InterfacePath(), error);  // another program
    r.rig.Bus.Boards()[1]->RefuseOpenByPath = true;  // no permission
    r.Press();
    r.rig.Bus.Close(held);
    EXPECT_TRUE(r.sequence.UpdateFailed());
    EXPECT_EQ(record.Result, "failed");
    ASSERT_EQ(record.Boards.size(), 2u);
    for (int n : {0, 1}) {
      const std::string board = std::to_string(n);
      EXPECT_EQ(record.Boards[static_cast<std::size_t>(n)].Result, "failed");
      EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   board " + board + " could not be opened"),
                r.window.Lines.end());
      EXPECT_NE(std::find(r.window.Lines.begin(), r.window.Lines.end(), "   the update of board " + board + " failed"),
                r.window.Lines.end());
    }
    EXPECT_EQ(r.window.Messages, (std::vector<std::string>{Failed("board 0 could not be opened"), Failed("board 1 could not be opened")}));
  }
}

// What the record says a board starts next time, and which FPGA image it got.
TEST(UpdateSequence, RecordTellsWhatTheBoardWillStart) {
  {
    // A firmware byte that never verifies: the board will start without firmware.
    SequenceRig r("standard-cii");
    TRunRecord& record = r.record;
    r.window.Steps = {false, false, false, true};
    r.rig.Bus.Boards()[0]->Eeprom.SetCellFault(100, sim::TVirtualEeprom::TCellFault::IgnoresWrites);
    r.rig.Bus.Boards()[0]->Eeprom.Bytes()[100] = static_cast<std::uint8_t>(~ControllerFirmware(2).Data[100]);
    r.Press();
    ASSERT_EQ(record.Boards.size(), 1u);
    EXPECT_EQ(record.Boards[0].FirmwareBefore, "0.8.52");
    ASSERT_TRUE(record.Boards[0].FirmwareAfter.has_value());
    EXPECT_EQ(*record.Boards[0].FirmwareAfter, "") << "none";
  }
  struct TCase {
    const char* Set;
    const char* Image;
  };
  // Revisions 1.5 and 1.6 of a family share an image file name.
  const TCase cases[] = {{"standard-ciii", "Q4C_C3_REV15_AIO_RPD"},
                         {"standard-ciii-rev16", "Q4C_C3_REV16_AIO_RPD"},
                         {"simultan-ciii", "Q4S_C3_REV15_AIO_RPD"},
                         {"simultan-ciii-rev16", "Q4S_C3_REV16_AIO_RPD"}};
  for (const TCase& c : cases) {
    SequenceRig r(c.Set);
    TRunRecord& record = r.record;
    r.window.Steps = {false, true, false, false};
    r.Press();
    ASSERT_EQ(record.Boards.size(), 1u) << c.Set;
    EXPECT_EQ(record.Boards[0].FpgaImageWritten, c.Image) << c.Set;
  }
  {
    // An IXAM board of revision 1.5 has no image: RPD had nothing to do.
    SequenceRig r("none");
    sim::TBoardProfile profile = *sim::FindProfile("ixam-ciii");
    profile.DeviceFlagByte = 0x10;
    sim::ApplyProfile(r.rig.AddBoard("a", profile.FirmwareVersion), profile);
    ScanBoard(r.rig.Link, 0);
    TRunRecord& record = r.record;
    r.window.Steps = {false, true, false, false};
    r.Press();
    ASSERT_EQ(record.Boards.size(), 1u);
    ASSERT_FALSE(record.Boards[0].Steps.empty());
    EXPECT_EQ(record.Boards[0].Steps[0].Name, "RPD");
    EXPECT_EQ(record.Boards[0].Steps[0].Result, "nothing to do");
    EXPECT_TRUE(record.Boards[0].FpgaImageWritten.empty());
  }
}

// Four boards, the second a controller without firmware: its pass leaves RPD
// out, and the boards after it still get their FPGA configuration.
TEST(UpdateSequence, UpdateAllDevicesLeavesRpdOutForTheBareControllerOnly) {
  SequenceRig r("mixed");
  r.all = true;
  r.Press();
  std::vector<std::string> rpdBoards;
  std::string board;
  for (const std::string& line : r.window.Lines) {
    if (line.rfind("   Opening board", 0) == 0) board = line.substr(17);
    if (line == "*** Update RPD ***") rpdBoards.push_back(board);
  }
  EXPECT_EQ(rpdBoards, (std::vector<std::string>{"0", "2", "3"}));
  for (int n : {0, 2, 3}) EXPECT_EQ(r.rig.Bus.Boards()[static_cast<std::size_t>(n)]->Epcs.BulkErases, 1u) << n;
}

// The record of a run: one entry per board with what was on it, what was
// written, each step's result and time, and the board's own log lines.
TEST(UpdateSequence, RecordOfARunNamesEachBoardAndWhatWasWritten) {
  SequenceRig r("mixed");
  TRunRecord& record = r.record;
  r.all = true;
  r.window.Steps = {true, true, false, true};
  r.Press();
  ASSERT_EQ(record.Boards.size(), 4u);
  EXPECT_EQ(record.Result, "failed");
  const TBoardPassRecord& pcm = record.Boards[0];
  EXPECT_EQ(pcm.Index, 0);
  EXPECT_EQ(pcm.Ident, "2013-Q4V-1034-1-0066");
  EXPECT_EQ(pcm.SerialNumber, "0066");
  EXPECT_EQ(pcm.Family, "Velmarin PCM");
  EXPECT_EQ(pcm.Generation, "CIII");
  EXPECT_EQ(pcm.FirmwareBefore, "0.8.54");
  EXPECT_EQ(pcm.FirmwareWritten, "V3");
  // As the board reports it once V3 boots, not the image's "0.8.54sq".
  EXPECT_EQ(pcm.FirmwareAfter, "0.8.54");
  EXPECT_FALSE(pcm.FpgaImageWritten.empty());
  EXPECT_EQ(pcm.Result, "ok");
  std::vector<std::string> names;
  for (const TStepRecord& step : pcm.Steps) {
    names.push_back(step.Name);
    EXPECT_EQ(step.Result, "ok") << step.Name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Flashdata", "RPD", "Firmware", "DAC Data", "Altera Data"}));
  EXPECT_GT(pcm.Steps[1].DurationMs, 1000u) << "the bulk erase alone takes seconds";
  EXPECT_EQ(pcm.Log.front(), "   Opening board 0");
  EXPECT_EQ(std::count(pcm.Log.begin(), pcm.Log.end(), "*** Update RPD ***"), 1);

  // The controller without firmware: nothing known of it, its first step failed.
  const TBoardPassRecord& bare = record.Boards[1];
  EXPECT_EQ(bare.Index, 1);
  EXPECT_EQ(bare.Result, "failed");
  EXPECT_TRUE(bare.Ident.empty());
  EXPECT_TRUE(bare.FirmwareBefore.empty());
  ASSERT_EQ(bare.Steps.size(), 1u);
  EXPECT_EQ(bare.Steps[0].Name, "Flashdata");
  EXPECT_EQ(bare.Steps[0].Result, "failed");
  EXPECT_NE(std::find(bare.Log.begin(), bare.Log.end(), std::string(kControllerWithoutFirmware)), bare.Log.end());
  EXPECT_EQ(record.Log.back(), "*** Finished ***");
  EXPECT_EQ(record.Log.size(), r.window.Lines.size());
}

// The data bytes each step sent to the board, as the board's transcript holds
// them: each EEPROM byte written (a write request that repeats the one
// before it, with only read-backs between, is that byte tried again), and
// each page the configuration device was told to program (256 bytes; the
// page instruction 0x02 right after a chip select).
struct TBytesSent {
  std::uint64_t Eeprom = 0;
  std::uint64_t EpcsPages = 0;
};

TBytesSent BytesSent(const std::vector<std::vector<std::uint8_t>>& blocks, std::size_t from) {
  TBytesSent sent;
  std::vector<std::uint8_t> lastWrite;
  for (std::size_t n = from; n < blocks.size(); ++n) {
    const std::vector<std::uint8_t>& block = blocks[n];
    if (block.size() == 4 && block[0] == kCommandEepromWrite) {
      if (block != lastWrite) ++sent.Eeprom;
      lastWrite = block;
    } else if (!(block.size() == 3 && block[0] == kCommandEepromRead)) {
      lastWrite.clear();
    }
    const bool selected = n > 0 && blocks[n - 1] == std::vector<std::uint8_t>{kCommandEpcsControl, kEpcsSelect};
    if (selected && block == std::vector<std::uint8_t>{kCommandEpcsWriteByte, kEpcsWriteBytes}) ++sent.EpcsPages;
  }
  return sent;
}

// Each step's record says how many data bytes it wrote to the board: what
// the board received in its EEPROM and configuration device during that
// step, and 0 for a step that wrote nothing (a bare controller's refused
// steps); the board's record says whether anything was written at all.
TEST(UpdateSequence, EachStepRecordsTheBytesItWroteToTheBoard) {
  struct {
    const char* Set;
    TStepSelection Steps;
    bool Changed;
  } const cases[] = {
      {"default", {true, true, false, true}, true},
      {"bare", {false, true, false, false}, false},
      {"bare", {false, true, false, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Set) + " " + StepsList(c.Steps));
    SequenceRig r(c.Set);
    r.window.Steps = c.Steps;
    r.window.DeviceTypeAnswers = {20};
    std::size_t stepFrom = 0;
    std::vector<std::pair<std::string, TBytesSent>> sent;
    const std::unique_ptr<TRunObserver> steps = MakeObserver([&](const TRunEvent& event) {
      if (std::holds_alternative<run_event::TStepBegun>(event)) stepFrom = r.rig.Bus.Transcript().CommandBlocks().size();
      if (const auto* ended = std::get_if<run_event::TStepEnded>(&event)) {
        sent.emplace_back(ended->Step->Name, BytesSent(r.rig.Bus.Transcript().CommandBlocks(), stepFrom));
      }
    });
    r.sequence.Subscribe(*steps);
    r.Press();
    const std::vector<TStepRecord>& recorded = r.record.Boards.at(0).Steps;
    ASSERT_EQ(recorded.size(), sent.size());
    std::uint64_t total = 0;
    for (std::size_t n = 0; n < recorded.size(); ++n) {
      SCOPED_TRACE(recorded[n].Name);
      EXPECT_EQ(recorded[n].BytesWritten, sent[n].second.Eeprom + 256 * sent[n].second.EpcsPages);
      if (recorded[n].Name == "RPD" && recorded[n].Result == "ok") {
        // The device was erased: the pages programmed are the ones it now
        // holds something in.
        const std::vector<std::uint8_t>& epcs = r.rig.Bus.Boards().at(0)->Epcs.RawMemory();
        std::uint64_t pages = 0;
        for (std::size_t page = 0; page + 256 <= epcs.size(); page += 256) {
          pages += std::any_of(epcs.begin() + page, epcs.begin() + page + 256, [](std::uint8_t b) { return b != 0xFF; });
        }
        EXPECT_EQ(recorded[n].BytesWritten, 256 * pages);
        EXPECT_GT(pages, 0u);
      }
      if (recorded[n].Result == "failed") {
        EXPECT_EQ(recorded[n].BytesWritten, 0u);
      }
      total += recorded[n].BytesWritten;
    }
    EXPECT_EQ(total > 0, c.Changed);
    EXPECT_EQ(r.record.Boards[0].Changed, std::optional<bool>(c.Changed));
  }
}

// Holds and lets go as a logind lock would, and says what the run did meanwhile.
class TRecordingInhibitor final : public TSleepInhibitor {
 public:
  std::vector<std::string> Calls;
  bool Hold(const std::string&) override {
    Calls.push_back("hold");
    return true;
  }
  void Release() override { Calls.push_back("release"); }
};

TEST(UpdateSequence, TheMachineIsKeptAwakeForTheRunWhateverItsEnd) {
  struct TCase {
    const char* Set;
    bool Warning;
    std::vector<std::string> Calls;
  };
  const TCase cases[] = {
      {"default", true, {"hold", "release"}},
      {"unknown-ident", true, {"hold", "release"}},  // the run fails at the unknown-device question
      {"default", false, {}},                        // Cancel at the warning: no run
  };
  for (const TCase& c : cases) {
    SequenceRig r(c.Set);
    TRecordingInhibitor inhibitor;
    r.sequence.KeepAwakeWith(&inhibitor);
    r.window.WarningAnswer = c.Warning;
    std::size_t heldAtOpening = 0;
    r.window.OnLog = [&](const std::string& line) {
      if (line == "   Opening board 0") heldAtOpening = inhibitor.Calls.size();
    };
    // The closing message may wait for the user as long as it likes: no board
    // is being written then, and the machine may sleep.
    std::vector<std::string> callsAtMessage;
    r.window.OnMessage = [&](const std::string&) { callsAtMessage = inhibitor.Calls; };
    r.Press();
    EXPECT_EQ(inhibitor.Calls, c.Calls) << c.Set;
    EXPECT_EQ(callsAtMessage, c.Calls) << c.Set;
    if (c.Warning) {
      EXPECT_EQ(heldAtOpening, 1u) << "held before the board is touched";
    }
  }
}

// Each board of "update all devices" is held awake for its own pass: the
// holds and releases pair up, none is left over.
TEST(UpdateSequence, EveryPassOfUpdateAllDevicesHoldsAndLetsGo) {
  SequenceRig r("two");
  TRecordingInhibitor inhibitor;
  r.sequence.KeepAwakeWith(&inhibitor);
  r.all = true;
  r.sequence.Findings().Found = {true, true, false, false};
  std::vector<std::size_t> heldAtMessages;
  r.window.OnMessage = [&](const std::string&) {
    heldAtMessages.push_back(static_cast<std::size_t>(std::count(inhibitor.Calls.begin(), inhibitor.Calls.end(), "hold") -
                                                      std::count(inhibitor.Calls.begin(), inhibitor.Calls.end(), "release")));
  };
  r.Press();
  ASSERT_GE(inhibitor.Calls.size(), 4u);
  for (std::size_t i = 0; i < inhibitor.Calls.size(); ++i) {
    EXPECT_EQ(inhibitor.Calls[i], i % 2 == 0 ? "hold" : "release") << i;
  }
  EXPECT_EQ(heldAtMessages, (std::vector<std::size_t>{0, 0}));
}

TEST(UpdateSequence, TimeText) {
  EXPECT_EQ(TUpdateEngine::TimeText(0), "00:00:00");
  EXPECT_EQ(TUpdateEngine::TimeText(3'725'000'000'000u), "01:02:05");
}

}  // namespace
}  // namespace velmarin
