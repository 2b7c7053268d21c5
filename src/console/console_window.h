#pragma once
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <vector>
#include <string>

#include "run/run_events.h"
#include "run/update_window.h"
#include "recording/session_recording.h"

namespace velmarin {


// The window of a run without a user: log lines go to a stream as they come,
// and every question is answered at once and written down with its answer.
// OK to the warning and to the reconnect question, Cancel to the critical
// error, the given type code (0: Cancel) to the unknown-device question.
// A shown window, when there is one, mirrors the log, gauges and controls.
class TConsoleWindow final : public TUpdateWindow, public TRunObserver {
 public:
  TConsoleWindow(std::ostream& out, const TStepSelection& steps, int board, int deviceType);

  // The window that shows the run as it goes (for a picture of it), or none.
  void Mirror(TUpdateWindow* shown) { shown_ = shown; }
  // Shows the running step's percent and elapsed time, as the window's
  // gauge does, on one line redrawn in place (a terminal; output read by
  // scripts has none).
  void ShowProgress() { showProgress_ = true; }
  // The board and steps of the next press of Update.
  void Choose(const TStepSelection& steps, int board) {
    steps_ = steps;
    board_ = board;
  }
  // Answers a user gave in a recorded session, in order: each question takes
  // the next answer recorded for its kind of question, else the default.
  void AnswerAsRecorded(std::vector<TRecordedAnswer> answers) { recorded_.assign(answers.begin(), answers.end()); }

  // The running step, for the progress line.
  void Observe(const TRunEvent& event) override;

  void Log(const std::string& line) override;
  bool ConfirmWarning(const std::string& text) override;
  bool AskReEnumerate(const std::string& text) override;
  void ShowCriticalError(const std::string& text) override;
  int AskDeviceType() override;
  void ShowMessage(const std::string& text) override;
  void ProcessMessages() override;

  TStepSelection Selection() const override { return steps_; }
  void UncheckRpdAndCalibration() override;
  int CheckedBoard() const override { return board_; }
  void SetControlsEnabled(unsigned controls, bool enabled) override;

  void SetStepGauge(int minValue, int maxValue, int position) override;
  void SetOverallGauge(int position) override;
  void SetEstimate(const std::string& text) override;
  void SetStatusBoard(int board) override;
  void SetRunningNotice(const std::string& text) override;

 private:
  void Answer(const std::string& question, const std::string& answer);
  std::optional<int> Recorded(const char* question);
  // Takes the progress line off the terminal before a line is printed.
  void ClearProgress();
  void ShowStepProgress(const run_event::TProgress& progress);

  std::ostream& out_;
  TStepSelection steps_;
  int board_;
  int deviceType_;
  TUpdateWindow* shown_ = nullptr;
  std::deque<TRecordedAnswer> recorded_;
  bool showProgress_ = false;
  std::string step_;                // the running step's name; empty between steps
  std::string shownProgress_;       // what the progress line shows now
  int lastPercent_ = -1;            // what the last progress line said
  std::uint64_t lastSeconds_ = 0;
};

}  // namespace velmarin
