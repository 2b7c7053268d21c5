#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/board_scan.h"
#include "run/run_events.h"
#include "run/run_record.h"
#include "run/update_window.h"
#include "steps/update_host.h"

namespace velmarin {

class TBoardLink;
class TUSBAdapter;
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

// The closing message of a failed pass or run: the message as it always was,
// and beneath it why.
std::string FailedMessage(const TFailureReason& reason);

// The gauges at a step's progress: the step's gauge at position within
// min..max, the overall gauge (when steps are counted) a share of the run's
// counted steps above the steps before, and the estimate of the whole run's
// time from the time it has taken so far (none while the overall gauge is 0).
run_event::TProgress GaugeProgress(int minValue, int maxValue, int position, int countedSteps, int progressBase,
                                   int overallBefore, std::uint64_t elapsedNs);

// What the start-up scan found, kept for the runs after it.
struct TScanFindings {
  // The board indexes found. In a run of every board, a board found that
  // cannot be opened at its pass is a failed pass; an index found empty is
  // passed over.
  std::array<bool, 4> Found{};
  // Where each board was found (a board not started is named by it).
  std::array<std::string, 4> FoundAt;
  // The places the board indexes are bound to for the whole run (--place,
  // and a scan of every index); empty: an index is bound only while a pass
  // works on its board.
  std::array<std::string, 4> Places;
  // Every index is bound: one the scan found no board at (and none held at)
  // is opened by no pass.
  bool Bound = false;

  // What a scan of board indexes 0 to 3 found: each index bound to the place
  // of the board it found there, or of the board another program held there.
  void Take(const std::array<TScanResult, 4>& scan);
};

// The update run: the warning, then each board's pass: preparation with the
// loader, the steps in their order with their shared framing, progress and
// estimate, the closing message. It asks its questions of the window or the
// console, publishes what happens to its observers, and runs the step bodies
// as their update host. The clock is read here and only here, so that a
// recording replays exactly.
class TUpdateEngine final : public TUpdateHost {
 public:
  TUpdateEngine(TBoardLink& link, TRunQuestions& questions);

  // Every event of every run goes to the observer, in the order subscribed.
  void Subscribe(TRunObserver& observer);
  void Unsubscribe(TRunObserver& observer);
  // Keeps the system from sleeping while a pass works on a board.
  void KeepAwakeWith(TSleepInhibitor* inhibitor) { inhibitor_ = inhibitor; }
  // Once the stop is requested no board's pass begins; a pass that has begun
  // goes on to its end. The boards left are named as not started.
  void StopWhen(const TStopRequest* stop) { stop_ = stop; }
  // --no-verify: the read-back was turned off, and each pass's record says
  // "skipped" (without it, a pass that reads nothing back says "not run").
  void SkipReadBack(bool skip) { skipReadBack_ = skip; }
  TScanFindings& Findings() { return findings_; }
  const TScanFindings& Findings() const { return findings_; }

  // Runs the update the request asks for, to its end.
  void Run(const TRunRequest& request);
  bool Running() const { return running_; }
  // Whether the last run was stopped before all its boards were updated.
  bool Stopped() const { return stopped_; }
  // Why the last run failed; empty after success.
  const TFailureReason& RunReason() const { return run_.Reason; }
  // The last run's record (or the one under way): its boards and log lines.
  const TRunRecord& LastRun() const { return run_; }
  // How many of the pass's steps move the overall gauge on, and which of
  // them is next (from 1).
  int CountedSteps() const { return stepCount_; }
  int NextStepNumber() const { return stepNumber_; }
  // A line for the log from outside a run (the scan, boards plugged in or out).
  void Say(const std::string& line) { Publish(run_event::TLogLine{line}); }

  // TUpdateHost.
  void Log(const std::string& line) override;
  void ShowUpdateProgress(int minValue, int maxValue, int position) override;
  void ProcessMessages() override { questions_.ProcessMessages(); }
  int AskDeviceType() override;
  void ShowMessage(const std::string& text) override;
  bool AskReEnumerate() override;
  void ShowReconnectFailed() override;
  int CurrentBoard() const override { return currentBoard_; }
  bool UpdateFailed() const override { return failed_; }
  void SetUpdateFailed(const TFailureReason& reason) override;
  bool VerifyConfiguration() const override { return verify_; }
  bool CompareFirst() const override { return compareFirst_; }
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
  struct TStep {
    const char* Name;  // as the log's header and the report name it: "*** Update RPD ***", "RPD"
    bool Counted;  // moves the overall gauge on
    TProtocolZero OnProtocolZero;
    void (*Body)(TBoardLink&, TUpdateHost&);
    std::uint32_t PauseMs;
  };
  void Publish(const TRunEvent& event);
  void RunEveryBoard(const TStepSelection& chosen);
  void RunStep(const TStep& step);
  void EndStep(const TStep& step, std::uint64_t began, std::uint64_t bytesBefore, const char* result);
  // The write requests the board's adapter has sent so far.
  // A step asked for that cannot run on this board fails the pass, saying so.
  void RefuseStep(const char* name);
  void AdvanceOverallGauge();
  void RunSteps(const TStepSelection& selection);
  // One board's pass: preparation, steps and closing message. False when the
  // board could not be opened and was not required (an index the scan found
  // empty in a run of every board): the pass then leaves no trace.
  bool Pass(int board, const TStepSelection& chosen, bool required);
  // Picks the board and puts the loader into it; leaves the pass failed when
  // the board cannot be opened. The prepared board's place is kept: every
  // step of the pass opens the board there, and no other board takes its
  // index while it re-enumerates.
  void Prepare(int board);
  void NoteBoard(const TUSBAdapter& adapter);
  void UnpinBoard();
  bool StopRequested() const;
  // A board the stop kept from its pass: named in the log and the record.
  void NoteNotStarted(int board);
  void ClosingMessage(const std::string& text);
  void Finish();
  TBoardPassRecord* PassRecord();

  TBoardLink& link_;
  TRunQuestions& questions_;
  std::vector<TRunObserver*> observers_;
  TSleepInhibitor* inhibitor_ = nullptr;
  const TStopRequest* stop_ = nullptr;
  TScanFindings findings_;
  // The run under way, or the last one: its boards as they were updated,
  // each with its log lines (a line between two passes goes to the pass
  // before it), and every log line of the run.
  TRunRecord run_;
  bool allBoards_ = false;
  int stepCount_ = 0;
  int progressBase_ = 0;
  int stepNumber_ = 1;
  int overall_ = 0;  // as the overall gauge shows it, 0 to 100
  std::uint64_t startTime_ = 0;  // when the run was asked for, in nanoseconds of the program clock
  std::uint64_t stepBegan_ = 0;  // when the running step began
  int currentBoard_ = 0;
  std::string pinnedPlace_;  // the place the pass's board is pinned to
  bool failed_ = false;
  bool boardAbsent_ = false;  // the last preparation found no board at its index
  bool running_ = false;
  bool stopped_ = false;
  bool verify_ = false;
  bool compareFirst_ = false;  // the writing steps compare first (Skip unchanged contents)
  bool skipReadBack_ = false;
  bool nothingToDo_ = false;  // the running step found nothing to write
};

}  // namespace velmarin
