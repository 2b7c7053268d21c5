#pragma once
#include <deque>
#include <string>
#include <vector>

#include "steps/update_host.h"

namespace velmarin::test {

// An update host that records what a step shows and answers its questions
// from a script.
class TRecordingHost final : public TUpdateHost {
 public:
  std::vector<std::string> Lines;
  std::vector<int> Progress;  // positions of ShowUpdateProgress, in order
  int MessagesProcessed = 0;
  std::deque<int> DeviceTypeAnswers;  // answers of the unknown-device dialog; -1 when empty
  int DeviceTypeQuestions = 0;
  std::vector<std::string> Messages;
  std::deque<bool> ReEnumerateAnswers;  // OK (true) or Cancel; Cancel when empty
  int ReEnumerateQuestions = 0;
  int ReconnectFailures = 0;
  int Board = 0;
  bool Failed = false;
  TFailureReason FailedBecause;  // the first reason given
  bool Verify = false;  // the RPD step reads the configuration back
  bool NothingToDo = false;       // the step said it had nothing to write
  bool NoFirmwareStarts = false;  // the step left a board that boots no firmware

  void Log(const std::string& line) override { Lines.push_back(line); }
  void ShowUpdateProgress(int minValue, int maxValue, int position) override {
    if (minValue == 0 && maxValue == 100) Progress.push_back(position);
  }
  void ProcessMessages() override { ++MessagesProcessed; }
  int AskDeviceType() override {
    ++DeviceTypeQuestions;
    if (DeviceTypeAnswers.empty()) return -1;
    const int answer = DeviceTypeAnswers.front();
    DeviceTypeAnswers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  bool AskReEnumerate() override {
    ++ReEnumerateQuestions;
    if (ReEnumerateAnswers.empty()) return false;
    const bool answer = ReEnumerateAnswers.front();
    ReEnumerateAnswers.pop_front();
    return answer;
  }
  void ShowReconnectFailed() override { ++ReconnectFailures; }
  int CurrentBoard() const override { return Board; }
  bool UpdateFailed() const override { return Failed; }
  void SetUpdateFailed(const TFailureReason& reason) override {
    if (!Failed) FailedBecause = reason;
    Failed = true;
  }
  bool VerifyConfiguration() const override { return Verify; }
  void NoteNothingToDo() override { NothingToDo = true; }
  void NoteNoFirmwareStarts() override { NoFirmwareStarts = true; }
};

}  // namespace velmarin::test
