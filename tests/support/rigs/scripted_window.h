#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "run/update_window.h"

namespace velmarin::test {

// A main window without Qt: it keeps the log, the gauges, the labels and the
// enabled controls as state, and answers the dialogs from a script.
class TScriptedWindow final : public TUpdateWindow {
 public:
  std::vector<std::string> Lines;
  std::vector<std::string> Dialogs;  // "warning", "reenumerate", "critical", "devicetype", and message texts
  std::vector<std::string> Messages;
  bool WarningAnswer = true;
  std::deque<bool> ReEnumerateAnswers;  // Cancel when empty
  std::deque<int> DeviceTypeAnswers;    // DefaultDeviceType when empty
  int DefaultDeviceType = 0;            // Cancel
  TStepSelection Steps{true, true, false, false};
  int Board = 0;
  unsigned Disabled = 0;
  int StepGauge = 0;
  int OverallPosition = 0;
  std::vector<int> OverallHistory;
  std::string Estimate = "00:00";
  std::string StatusBoard = "Board: 0";
  std::string Notice;
  std::function<void(const std::string&)> OnLog;  // lets a test act on the board at a given line
  std::function<void(const std::string&)> OnMessage;  // called as a closing message is shown

  void Log(const std::string& line) override {
    Lines.push_back(line);
    if (OnLog) OnLog(line);
  }
  bool ConfirmWarning(const std::string&) override {
    Dialogs.push_back("warning");
    return WarningAnswer;
  }
  bool AskReEnumerate(const std::string&) override {
    Dialogs.push_back("reenumerate");
    if (ReEnumerateAnswers.empty()) return false;
    const bool answer = ReEnumerateAnswers.front();
    ReEnumerateAnswers.pop_front();
    return answer;
  }
  void ShowCriticalError(const std::string&) override { Dialogs.push_back("critical"); }
  int AskDeviceType() override {
    Dialogs.push_back("devicetype");
    if (DeviceTypeAnswers.empty()) return DefaultDeviceType;
    const int answer = DeviceTypeAnswers.front();
    DeviceTypeAnswers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override {
    Dialogs.push_back("message");
    Messages.push_back(text);
    if (OnMessage) OnMessage(text);
  }
  void ProcessMessages() override {}
  TStepSelection Selection() const override { return Steps; }
  void UncheckRpdAndCalibration() override {
    Steps.Rpd = false;
    Steps.Calibration = false;
  }
  int CheckedBoard() const override { return Board; }
  void SetControlsEnabled(unsigned controls, bool enabled) override {
    Disabled = enabled ? Disabled & ~controls : Disabled | controls;
  }
  void SetStepGauge(int, int, int position) override { StepGauge = position; }
  void SetOverallGauge(int position) override {
    OverallPosition = position < 0 ? 0 : position > 100 ? 100 : position;
    OverallHistory.push_back(OverallPosition);
  }
  void SetEstimate(const std::string& text) override { Estimate = text; }
  void SetStatusBoard(int board) override { StatusBoard = "Board: " + std::to_string(board); }
  void SetRunningNotice(const std::string& text) override { Notice = text; }
};

}  // namespace velmarin::test
