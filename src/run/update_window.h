#pragma once
#include <string>

namespace velmarin {

// The step check boxes of the window, as they are checked now.
struct TStepSelection {
  bool FlashData = true;
  bool Rpd = true;
  bool Calibration = false;
  bool Firmware = false;
  bool Verify = false;  // read the configuration device back after the RPD step
  // Each writing step reads what the board holds first and writes only what
  // differs ("Skip unchanged contents").
  bool SkipUnchanged = false;
};

// Controls an update run disables and enables.
enum TRunControl : unsigned {
  kUpdateButton = 1u << 0,
  kInfoButton = 1u << 1,
  kQuitButton = 1u << 2,
  kFlashDataBox = 1u << 3,
  kRpdBox = 1u << 4,
  kCalibrationBox = 1u << 5,
  kFirmwareBox = 1u << 6,
  kAdvancedBox = 1u << 7,
  kVerifyBox = 1u << 8,
  kSkipUnchangedBox = 1u << 9,
};

// The questions a run asks its user, and the closing messages: the window
// shows them as dialogs, the console answers them itself.
class TRunQuestions {
 public:
  virtual ~TRunQuestions() = default;
  // Modal dialogs. Warning: OK (true) or Cancel. Re-enumeration: OK or Cancel.
  // Critical error: a single Cancel button. Device type: the unknown-device
  // dialog's type code. Message: a plain message box.
  virtual bool ConfirmWarning(const std::string& text) = 0;
  virtual bool AskReEnumerate(const std::string& text) = 0;
  virtual void ShowCriticalError(const std::string& text) = 0;
  virtual int AskDeviceType() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Lets the window handle its pending events while the run works.
  virtual void ProcessMessages() = 0;
};

// The main window: the log, the gauges and labels, the controls, and the
// dialogs. The window shows what a run tells (see TWindowView); the run
// decides.
class TUpdateWindow : public TRunQuestions {
 public:
  virtual void Log(const std::string& line) = 0;
  virtual TStepSelection Selection() const = 0;
  virtual void UncheckRpdAndCalibration() = 0;
  // Index of the checked board radio button: 0..3, 0 when none is checked.
  virtual int CheckedBoard() const = 0;
  virtual void SetControlsEnabled(unsigned controls, bool enabled) = 0;

  virtual void SetStepGauge(int minValue, int maxValue, int position) = 0;
  virtual void SetOverallGauge(int position) = 0;
  virtual void SetEstimate(const std::string& text) = 0;
  virtual void SetStatusBoard(int board) = 0;
  virtual void SetRunningNotice(const std::string& text) = 0;
};

}  // namespace velmarin
