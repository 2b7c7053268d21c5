#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "run/run_record.h"
#include "run/update_window.h"
#include "steps/update_host.h"

namespace velmarin {

class TBoardLink;
class TSleepInhibitor;
class TStopRequest;

inline constexpr const char* kWarningText =
    "WARNING!!!\r\nNever turn off the device or computer and never\r\nforce close of the program during the flash "
    "process!\r\nFailing the flash process may result in an improperly\r\nworking device!\r\n\r\nDo you want to "
    "continue?";
inline constexpr const char* kReEnumerateText =
    "Automatic ReEnumeration failed\r\n\r\nPlease disconnect board from USB bus and\r\nreconnect again.\r\nPress OK "
    "to continue or Cancel to Abort";
inline constexpr const char* kCriticalText =
    "Critical error\r\nCould not reconnect to board!\r\nFirmware cannot be updated now";
inline constexpr const char* kFailedText = "During the update process an error has occured!";
inline constexpr const char* kSuccessText =
    "Update successfully ended\r\nPlease disconnect device now from electric\r\nto finish the update process by "
    "restarting";
inline constexpr const char* kRunningText = "Update process running... please wait";

// One update of a board: warning, preparation with the loader, the steps in
// their order with the shared framing, progress and estimate, closing message.
// It works through the window's interface and runs the step bodies as their
// update host.
class TUpdateSequence final : public TUpdateHost {
 public:
  TUpdateSequence(TBoardLink& link, TUpdateWindow& window);

  // Run state.
  int StepCount = 0;
  int ProgressBase = 0;
  int StepNumber = 1;
  std::uint64_t StartTime = 0;  // when Update was pressed, in nanoseconds of the program clock
  bool Running() const { return running_; }
  // "update all devices": every board index 0..3 in turn, each prepared and
  // updated on its own.
  bool UpdateAllDevices = false;
  // The board indexes the start-up scan found. In "update all devices" a board
  // the scan found that cannot be opened at its pass is a failed pass; an index
  // the scan found empty is passed over.
  std::array<bool, 4> FoundByScan{};
  // Where the scan found each board (a board not started is named by it).
  std::array<std::string, 4> FoundAt;
  // The places the board indexes are bound to for the whole run (--place);
  // empty: an index is bound only while a pass works on its board.
  std::array<std::string, 4> Places;
  // When set, each run is written down here: its boards, steps and log lines.
  TRunRecord* Record = nullptr;
  // When set, the system is kept from sleeping while a run works on boards.
  TSleepInhibitor* SleepInhibitor = nullptr;
  // When set and requested, no board's pass begins any more; a pass that has
  // begun goes on to its end. The boards left are named as not started.
  const TStopRequest* Stop = nullptr;
  // Whether the last run was stopped before all its boards were updated.
  bool Stopped() const { return stopped_; }
  // A recording of the session notes each press of Update with the board
  // (-1: all devices) and the steps chosen, and every answer the user gives
  // ("warning" and "reenumerate": 1 OK, 0 Cancel; "devicetype": the code).
  std::function<void(int board, const TStepSelection& steps)> OnPress;
  std::function<void(const std::string& question, int answer)> OnAnswer;
  // Called before every question or message waits for the user (a recording
  // puts what it holds into its file then).
  std::function<void()> OnQuestion;
  // Each pass on a board as the board is identified (its place, ident and
  // serial known, when it could be opened) and as it has ended, with its
  // record (needs Record).
  std::function<void(const TBoardPassRecord& pass)> OnPassBegun;
  std::function<void(const TBoardPassRecord& pass)> OnPassEnded;
  // The pass's board is pinned to its place (while it is open, before the
  // loader), and let go at the pass's end.
  std::function<void(const std::string& place)> OnBoardPinned;
  std::function<void(const std::string& place)> OnBoardUnpinned;

  // The Update button.
  void Button1Click();
  // Picks the board and puts the loader into it; leaves UpdateFailed set when
  // the board cannot be opened. board -1: the checked radio button decides.
  // The prepared board's place is kept: every step of the pass opens the board
  // there, and no other board takes its index while it re-enumerates.
  void InitUpdateProcess(int board = -1);
  void DeInitUpdateProcess() {}

  void UpdateFlashData();
  void UpdateRpd();
  void UpdateFirmware();
  void UpdateCalibrationValues();
  void UpdateDACData();
  void UpdateAlteraData();

  // TUpdateHost.
  void Log(const std::string& line) override;
  void ShowUpdateProgress(int minValue, int maxValue, int position) override;
  void ProcessMessages() override { window_.ProcessMessages(); }
  int AskDeviceType() override {
    BeforeQuestion("");
    return Answered("devicetype", window_.AskDeviceType());
  }
  void ShowMessage(const std::string& text) override { window_.ShowMessage(BeforeQuestion(text)); }
  bool AskReEnumerate() override {
    return Answered("reenumerate", window_.AskReEnumerate(BeforeQuestion(kReEnumerateText))) != 0;
  }
  void ShowReconnectFailed() override { window_.ShowCriticalError(BeforeQuestion(kCriticalText)); }
  int CurrentBoard() const override { return currentBoard_; }
  bool UpdateFailed() const override { return failed_; }
  void SetUpdateFailed() override { failed_ = true; }
  bool VerifyConfiguration() const override { return verify_; }
  void NoteFpgaImageWritten(const std::string& family, const std::string& generation,
                            const std::string& image) override;
  void NoteFirmwareWritten(const std::string& label, const std::string& version) override;
  void NoteNoFirmwareStarts() override;
  void NoteNothingToDo() override { nothingToDo_ = true; }
  void NoteVerified(bool matched) override;
  void NoteDeviceFlags(std::uint32_t flags) override;

  // The estimate as the label shows it: hours, minutes and seconds.
  static std::string TimeText(std::uint64_t nanoseconds);

 private:
  enum class TProtocolZero { FailAndEnd, End, Body };
  void RunStep(const char* header, bool counted, TProtocolZero onProtocolZero, void (*body)(TBoardLink&, TUpdateHost&),
               std::uint32_t pauseMs);
  void AdvanceOverallGauge();
  void RunSteps(const TStepSelection& selection);
  // One board's pass: preparation, steps and closing message. False when the
  // board could not be opened and was not required (an index the scan found
  // empty in "update all devices"): the pass then leaves no trace.
  bool Pass(int board, const TStepSelection& chosen, bool required);
  void UnpinBoard();
  bool StopRequested() const;
  // A board the stop kept from its pass: named in the log and the record.
  void NoteNotStarted(int board);
  const std::string& BeforeQuestion(const std::string& text) {
    if (OnQuestion) OnQuestion();
    return text;
  }
  int Answered(const char* question, int answer) {
    if (OnAnswer) OnAnswer(question, answer);
    return answer;
  }
  void Finish();
  TBoardPassRecord* PassRecord();

  TBoardLink& link_;
  TUpdateWindow& window_;
  int currentBoard_ = 0;
  std::string pinnedPlace_;  // the place the pass's board is pinned to
  bool failed_ = false;
  bool boardAbsent_ = false;  // the last preparation found no board at its index
  bool running_ = false;
  bool stopped_ = false;
  bool verify_ = false;
  bool nothingToDo_ = false;  // the running step found nothing to write
};

}  // namespace velmarin
