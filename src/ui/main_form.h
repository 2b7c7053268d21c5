#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <deque>
#include <optional>
#include <string>

#include "run/device_setup.h"
#include "ui/gauge.h"
#include "ui/status_bar.h"
#include "run/update_engine.h"
#include "run/window_view.h"
#include "run/update_window.h"
#include "recording/session_recording.h"

namespace velmarin {

class TBoardLink;
class TBoardChanges;
class TAboutDialog;
class TSubIDDialog;

// The main window: the board list, the step selection, the log and the two
// progress gauges.
class TForm1 : public QWidget, public TUpdateWindow {
 public:
  // How often the window looks for boards plugged in or out.
  static constexpr int kBoardLookMs = 200;

  // Creating the window binds the device-setup library, shows the window and
  // scans board indexes 0 to 3.
  TForm1(TBoardLink& link, TDeviceSetupLibrary& setup, QWidget* parent = nullptr);

  // Dialogs created after the window, as the program start creates them.
  TSubIDDialog* SubIdDialog = nullptr;
  TAboutDialog* AboutDialog = nullptr;
  // The update runs, shown in this window.
  TUpdateEngine Engine;
  // "update all devices": every board index 0..3 in turn, each prepared and
  // updated on its own (the hidden box's mode).
  bool AllDevices() const { return allDevices_; }
  void SetAllDevices(bool all) { allDevices_ = all; }
  // A recorded session played again: each question is shown for a moment and
  // answered as the recorded user answered it (the next recorded answer of
  // its kind, else its default button); the closing message closes itself.
  void AnswerAsRecorded(const std::vector<TRecordedAnswer>& answers);

  // Controls, named as in the window layout.
  QFrame* Panel1;
  QGroupBox* GroupBox1;
  std::array<QRadioButton*, 4> RadioButtons;  // RadioButton1..RadioButton4
  QCheckBox* CheckBox3;
  QLabel* Label2;
  QLabel* Label3;
  QFrame* Panel2;
  QCheckBox* chkUpdateFlashData;
  QCheckBox* chkUpdateFirmware;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* chkVerify;  // read the FPGA configuration back after writing it
  QCheckBox* chkSkipUnchanged;  // compare first, write only what differs
  QLabel* Label1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QCheckBox* CheckBox5;
  QFrame* Panel3;
  QPlainTextEdit* Memo1;
  TStatusBar* StatusBar1;
  TGauge* Gauge1;  // overall progress, status panel 2
  TGauge* Gauge2;  // progress of the current step, status panel 1
  QFrame* Panel4;  // service panel, never shown
  QPushButton* NewCount8_CII;
  QPushButton* NewInkr6_CII;
  QComboBox* cbbDACType;

  // Handlers.
  void FormCreate();
  void FormResize();
  void RadioButton2Click();
  void CheckBox5Click();
  void CheckBox3Click();
  void StatusBar1DrawPanel(int panel, const QRect& rect);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void NewCardFinish() {}

  // TUpdateWindow.
  void Log(const std::string& line) override;
  bool ConfirmWarning(const std::string& text) override;
  bool AskReEnumerate(const std::string& text) override;
  void ShowCriticalError(const std::string& text) override;
  int AskDeviceType() override;
  void ShowMessage(const std::string& text) override;
  void ProcessMessages() override;
  TStepSelection Selection() const override;
  void UncheckRpdAndCalibration() override;
  int CheckedBoard() const override;
  void SetControlsEnabled(unsigned controls, bool enabled) override;
  void SetStepGauge(int minValue, int maxValue, int position) override;
  void SetOverallGauge(int position) override;
  void SetEstimate(const std::string& text) override;
  void SetStatusBoard(int board) override;
  void SetRunningNotice(const std::string& text) override;
  // The board list follows the boards plugged in and out from now on: while
  // nothing runs, a change is logged and the boards are scanned again; during
  // a run, after it.
  void FollowBoards(TBoardChanges& changes);
  // One look at the boards, as the timer makes it: what came or went is
  // logged and the boards are scanned again. False when no look is made:
  // boards are worked on, the window closes, or it follows no boards.
  bool LookForBoardChanges();
  // Index of the checked board radio button (3 when none of the first three is).
  int SelectedBoard() const;
  // The client size the window keeps.
  QSize FixedClientSize() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A running update is never cut off by closing the window; a close during
  // the start-up scan takes effect when the scan has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildServicePanel();
  // After the scan the checked board is one it found: the first found, when
  // the one checked is absent; none at all without boards.
  void CheckPresentBoard();
  std::optional<int> Recorded(const char* question, int otherwise);
  int ShowAnswered(QMessageBox& box, QMessageBox::StandardButton answer);
  // The scan of board indexes 0 to 3 into the board list, at start and after
  // boards came or went.
  void ScanBoardList();

  TWindowView view_;  // shows the engine's runs in this window
  bool allDevices_ = false;
  TBoardLink& link_;
  TDeviceSetupLibrary& setup_;
  bool resizing_ = false;
  // Board work (the start-up scan, an update run) is under way: the window
  // keeps painting, but no input starts, retargets or nests board work.
  bool boardWork_ = false;
  bool scanning_ = false;
  bool closeAfterScan_ = false;  // the window was closed while the scan ran
  bool replaying_ = false;       // questions take the recorded answers
  std::deque<TRecordedAnswer> recorded_;
  TBoardChanges* changes_ = nullptr;
  bool closing_ = false;
  std::array<std::string, 4> places_;  // where the board of each index was found
};

}  // namespace velmarin
