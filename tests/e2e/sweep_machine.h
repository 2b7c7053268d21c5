#pragma once
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "run/board_scan.h"
#include "run/update_engine.h"
#include "outputs/run_report.h"
#include "run/window_view.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/scripted_window.h"
#include "support/rigs/sim_rig.h"

namespace velmarin::test {

// A computer with one virtual board on a virtual clock, for whole-run sweeps
// and the benchmarks: the test rig with its board laid out by a profile,
// without the transcript and the debug lines a long run does without. Each
// program start makes a fresh board link, as a restarted program does; the
// rig's own link is left unused.
struct TSweepMachine : TSimRigWith<TNullDebugSink> {
  sim::TBoardProfile Profile;
  sim::TVirtualBoard* Board = nullptr;

  explicit TSweepMachine(const sim::TBoardProfile& profile) : Profile(profile) {
    Bus.KeepTranscript = false;
    Board = &AddBoard("board");
    sim::ApplyProfile(*Board, profile);
  }
  void PowerCycle() { Bus.PowerCycle("board"); }
};

// The program started on the machine: the board scan, then runs as a user makes them.
struct TProgramStart {
  TBoardLink Link;
  TScriptedWindow Window;
  TUpdateEngine Engine{Link, Window};
  TWindowView View{Window};
  std::string Ident;  // of board 0, as the scan listed it
  bool Found = false;

  explicit TProgramStart(TSweepMachine& machine) : Link(machine.Platform) {
    Engine.Subscribe(View);
    for (int n = 0; n < 4; ++n) {
      const TScanResult result = ScanBoard(Link, n);
      if (n == 0) {
        Found = result.Found;
        Ident = result.Ident;
      }
    }
  }
  // Presses Update with these steps; true when the run ended with success.
  bool Run(const TStepSelection& steps, int deviceType = 0) {
    Window.Steps = steps;
    Window.DefaultDeviceType = deviceType;
    Engine.Run({Window.CheckedBoard(), false, Window.Selection()});
    return !Window.Messages.empty() && Window.Messages.back() == kSuccessText;
  }
  // After a failed run: what is wrong with how it told its failure; empty
  // when its board has a reason code and sentence and the closing message
  // shows that sentence beneath its own text.
  std::string FailureNotTold() const {
    const TRunRecord& run = Engine.LastRun();
    if (run.Boards.empty()) return "no board in the run's record";
    const TFailureReason& reason = run.Boards.back().Reason;
    if (reason.Empty() || reason.Sentence.empty()) return "a failed board without a reason";
    if (run.Reason.Code != reason.Code) return "the run's reason is not its board's";
    // As the report gives it.
    const nlohmann::json board = BoardReportJson(run.Boards.back());
    if (!board["reason_code"].is_string() || board["reason_code"] != ReasonCodeText(reason.Code)) {
      return "the report's board has no reason code";
    }
    if (Window.Messages.empty() || Window.Messages.back() != FailedMessage(reason)) {
      return "the closing message does not say " + reason.Sentence;
    }
    return {};
  }
};

inline const TStepSelection kAllSteps{true, true, true, true};

// The same steps, with the configuration device read back after the RPD step.
inline TStepSelection Verified(TStepSelection steps) {
  steps.Verify = true;
  return steps;
}

// The same steps, each reading the board first and writing only what differs.
inline TStepSelection ComparedFirst(TStepSelection steps) {
  steps.SkipUnchanged = true;
  return steps;
}

// A board the sweeps run on, what the user picks for it in the unknown-device
// dialog, and how many points of each phase a sweep tries on it.
struct TSweepBoard {
  std::string Name;
  sim::TBoardProfile Profile;
  int DeviceType = 0;
  int FirmwareNumber = 0;  // the controller firmware an update leaves
  int PointsPerPhase = 0;
};

// A board whose settings every step has work on (the boot sequence where the
// generation has one, the FPGA image, the firmware, calibration bytes and the
// sclk default).
inline sim::TBoardProfile WithWorkForEveryStep(const char* profileName) {
  sim::TBoardProfile profile = *sim::FindProfile(profileName);
  profile.SclkCode = 0;
  return profile;
}

// The second-generation Standard board is swept most closely; the first
// generation and a third-generation revision 1.6 board (whose device flags
// choose its FPGA image and firmware) at fewer points.
inline const std::vector<TSweepBoard>& SweepBoards() {
  static const std::vector<TSweepBoard> boards = {
      {"standard_cii", WithWorkForEveryStep("standard-cii"), 20, 2, 40},  // "Velmarin OEM (CII)"
      {"standard_ci", WithWorkForEveryStep("standard-ci"), 10, 1, 12},    // "Velmarin OEM (CI)"
      {"standard_ciii_rev16", WithWorkForEveryStep("standard-ciii-rev16"), 30, 3, 12},  // "Velmarin OEM (CIII)"
  };
  return boards;
}
inline const TSweepBoard& SweepBoardNamed(const std::string& name) {
  for (const TSweepBoard& board : SweepBoards()) {
    if (board.Name == name) return board;
  }
  return SweepBoards().front();
}
inline const TStepSelection kFirmwareOnly{false, false, false, true};


// What a board holds: the controller EEPROM and the configuration device.
struct TBoardContent {
  std::array<std::uint8_t, 65536> Eeprom{};
  std::vector<std::uint8_t> Epcs;
  friend bool operator==(const TBoardContent&, const TBoardContent&) = default;
};

inline TBoardContent ContentOf(TSweepMachine& machine) {
  TBoardContent content;
  content.Eeprom = machine.Board->Eeprom.Bytes();
  content.Epcs = machine.Board->Epcs.Memory(machine.Clock.NowNs());
  return content;
}

// The content a full update leaves on a fresh board of the profile, and the
// version of the firmware the board then runs.
inline TBoardContent FullyUpdated(const sim::TBoardProfile& profile,
                                  std::array<std::uint8_t, 3>* firmwareVersion = nullptr) {
  TSweepMachine machine(profile);
  TProgramStart start(machine);
  start.Run(kAllSteps);
  machine.PowerCycle();
  if (firmwareVersion != nullptr) *firmwareVersion = machine.Board->FirmwareVersion;
  return ContentOf(machine);
}

// EEPROM bytes no step of an update is meant to change: everything but the
// controller firmware image, the boot sequence with its entry table, and the
// settings fields the steps write.
inline std::set<std::size_t> UntouchableBytes(const sim::TBoardProfile& profile, std::size_t firmwareSize) {
  std::set<std::size_t> untouchable;
  const std::size_t base = sim::ProfileSettingsBase(profile);
  for (std::size_t i = firmwareSize; i < 65536; ++i) untouchable.insert(i);
  for (std::size_t i = 0x1C00; i < 0x1D00; ++i) untouchable.erase(i);
  for (std::size_t i = 0x1B00; i < 0x1B20; ++i) untouchable.erase(i);
  for (std::size_t i = 161; i < 257; ++i) untouchable.erase(base + i);
  for (std::size_t i = 359; i < 369; ++i) untouchable.erase(base + i);
  for (std::size_t i : {396u, 397u, 440u, 441u, 444u, 445u, 456u, 457u}) untouchable.erase(base + i);
  return untouchable;
}

// Request numbers of the board at the start of each phase of a full run, and
// at its end: preparation, Flashdata, RPD, Firmware, Calibration, DAC Data,
// Altera Data.
struct TPhases {
  std::vector<std::string> Names{"preparation", "Flashdata", "RPD", "Firmware", "Calibration", "DAC Data",
                                 "Altera Data"};
  std::vector<std::uint64_t> Starts;
  std::uint64_t End = 0;
};

inline TPhases MeasurePhases(const sim::TBoardProfile& profile, const TStepSelection& steps = kAllSteps) {
  TPhases phases;
  TSweepMachine machine(profile);
  TProgramStart start(machine);
  phases.Starts.push_back(machine.Board->RequestsReceived);
  start.Window.OnLog = [&](const std::string& line) {
    for (const char* header : {"*** Update Flashdata ***", "*** Update RPD ***", "*** Update Firmware ***",
                               "*** Update Calibration Values ***", "*** Update DAC Data ***",
                               "*** Update Altera Data ***"}) {
      if (line == header) phases.Starts.push_back(machine.Board->RequestsReceived);
    }
  };
  start.Run(steps);
  phases.End = machine.Board->RequestsReceived;
  return phases;
}

// The last lines of a log, for a failure message.
inline std::string Tail(const std::vector<std::string>& lines, std::size_t count = 12) {
  std::string text;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

// Request numbers spread evenly over [first, last], with both ends.
inline std::vector<std::uint64_t> Spread(std::uint64_t first, std::uint64_t last, int inside) {
  std::set<std::uint64_t> points{first, last};
  for (int i = 1; i <= inside; ++i) points.insert(first + (last - first) * static_cast<std::uint64_t>(i) / (inside + 1));
  return {points.begin(), points.end()};
}

}  // namespace velmarin::test
