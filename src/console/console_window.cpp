/*
 * Plays the part of the program's window on a text stream: it prints log lines, messages and
 * progress, and answers questions from a queue of recorded answers or else with a default. Observe
 * follows the run's events and keeps the current step's name, without which no progress is drawn.
 * Progress is one line rewritten in place, so other output first wipes it through ClearProgress.
 * Log lines, gauge, control and status calls are passed on to shown_ when it is set.
 */
#include "console/console_window.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/time/clock.h"

namespace velmarin {
namespace {

// Dialog texts break their lines with CR LF; a stream wants LF.
std::string WithLineFeeds(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  return plain;
}

// A dialog text on one line: line breaks become spaces, runs of spaces one.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool space = c == ' ' || c == '\r' || c == '\n' || c == '\t';
    // Leading blanks and repeats are dropped here, so at most one blank can be left at the end for
    // the check after the loop.
    if (space && (line.empty() || line.back() == ' ')) continue;
    line += space ? ' ' : c;
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

// The stream is held by reference and must outlive this object. The step selection is a copy, so
// unchecking steps later leaves the caller's own untouched.
TConsoleWindow::TConsoleWindow(std::ostream& out, const TStepSelection& steps, int board, int deviceType)
    : out_(out), steps_(steps), board_(board), deviceType_(deviceType) {}

void TConsoleWindow::ClearProgress() {
  if (shownProgress_.empty()) return;
  // Blanks out exactly the characters shown and returns to the line's start, so the next text
  // begins on a clean line.
  out_ << '\r' << std::string(shownProgress_.size(), ' ') << '\r';
  shownProgress_.clear();
}

void TConsoleWindow::Observe(const TRunEvent& event) {
  // A step's beginning starts its progress line, its end ends it.
  if (const auto* begun = std::get_if<run_event::TStepBegun>(&event)) {
    step_ = begun->Step;
    // Makes the new step's first progress event print even when its figures equal the last ones of
    // the step before.
    lastPercent_ = -1;
  }
  // With the name empty, late progress events are ignored; the line already drawn stays until
  // other output clears it.
  if (std::holds_alternative<run_event::TStepEnded>(event)) step_.clear();
  if (const auto* progress = std::get_if<run_event::TProgress>(&event)) ShowStepProgress(*progress);
}

void TConsoleWindow::ShowStepProgress(const run_event::TProgress& progress) {
  if (!showProgress_ || step_.empty()) return;
  const int percent = progress.StepPercent;
  const std::uint64_t seconds = progress.StepElapsedNs / 1'000'000'000u;
  // A step sets its gauge thousands of times: a new line only when the
  // figures it shows change.
  if (percent == lastPercent_ && seconds == lastSeconds_) return;
  lastPercent_ = percent;
  lastSeconds_ = seconds;
  char text[96];
  // 125 seconds read as "2:05". A very long step name cuts the text at 95 characters instead of
  // overrunning the buffer.
  std::snprintf(text, sizeof text, "   %s %d %%  %u:%02u", step_.c_str(), percent,
                static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  // Spaces cover what a longer line before left.
  const std::size_t width = std::max(shownProgress_.size(), std::string_view(text).size());
  // The width had to be taken before this assignment, while the old text was still known: going
  // from 30 characters to 27 adds three spaces.
  shownProgress_ = text;
  out_ << '\r' << shownProgress_ << std::string(width - shownProgress_.size(), ' ') << std::flush;
}

void TConsoleWindow::Answer(const std::string& question, const std::string& answer) {
  ClearProgress();
  out_ << "Question: " << OneLine(question) << "\nAnswer: " << answer << std::endl;
}

void TConsoleWindow::Log(const std::string& line) {
  ClearProgress();
  out_ << line << std::endl;
  if (shown_ != nullptr) shown_->Log(line);
}

// Only the front of the queue is looked at, and it is removed only when its question matches. With
// a "devicetype" answer in front, a warning gets no recorded value and falls back to its default,
// while the answer waits for AskDeviceType.
std::optional<int> TConsoleWindow::Recorded(const char* question) {
  if (recorded_.empty() || recorded_.front().Question != question) return std::nullopt;
  const int value = recorded_.front().Value;
  recorded_.pop_front();
  return value;
}

bool TConsoleWindow::ConfirmWarning(const std::string& text) {
  // Without a recorded answer the warning is accepted; a recorded 0 cancels.
  const bool ok = Recorded("warning").value_or(1) != 0;
  Answer(text, ok ? "OK" : "Cancel");
  return ok;
}

bool TConsoleWindow::AskReEnumerate(const std::string& text) {
  const bool ok = Recorded("reenumerate").value_or(1) != 0;
  Answer(text, ok ? "OK" : "Cancel");
  return ok;
}

void TConsoleWindow::ShowCriticalError(const std::string& text) { Answer(text, "Cancel"); }

int TConsoleWindow::AskDeviceType() {
  // The device type given at construction is the fallback, and 0 stands for Cancel.
  const int type = Recorded("devicetype").value_or(deviceType_);
  Answer("Unknown Device: which board is this?", type == 0 ? std::string("Cancel") : "device type " + std::to_string(type));
  return type;
}

void TConsoleWindow::ShowMessage(const std::string& text) {
  // The closing message ends the pass's last step.
  step_.clear();
  ClearProgress();
  out_ << WithLineFeeds(text) << std::endl;
}

void TConsoleWindow::ProcessMessages() {
  if (shown_ != nullptr) shown_->ProcessMessages();
}

void TConsoleWindow::UncheckRpdAndCalibration() {
  // The own selection changes even when there is no shown_ to pass the call to.
  steps_.Rpd = false;
  steps_.Calibration = false;
  if (shown_ != nullptr) shown_->UncheckRpdAndCalibration();
}

void TConsoleWindow::SetControlsEnabled(unsigned controls, bool enabled) {
  if (shown_ != nullptr) shown_->SetControlsEnabled(controls, enabled);
}

void TConsoleWindow::SetStepGauge(int minValue, int maxValue, int position) {
  if (shown_ != nullptr) shown_->SetStepGauge(minValue, maxValue, position);
}

void TConsoleWindow::SetOverallGauge(int position) {
  if (shown_ != nullptr) shown_->SetOverallGauge(position);
}

void TConsoleWindow::SetEstimate(const std::string& text) {
  if (shown_ != nullptr) shown_->SetEstimate(text);
}

void TConsoleWindow::SetStatusBoard(int board) {
  if (shown_ != nullptr) shown_->SetStatusBoard(board);
}

void TConsoleWindow::SetRunningNotice(const std::string& text) {
  if (shown_ != nullptr) shown_->SetRunningNotice(text);
}

}  // namespace velmarin
