#include "ui/main_form.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include "steps/settings_procedures.h"
#include "ui/dialogs/about_dlg.h"
#include "run/board_changes.h"
#include "run/board_scan.h"
#include "ui/dialogs/unknown_sub_id.h"
#include "ui/window_font.h"
#include "ui/window_placement.h"

namespace velmarin {
namespace {

// The control belongs to its parent, and its position is relative to that parent. The text is set
// at compile time by kind, because a QFrame has no setText or setTitle to call; for such kinds the
// text is ignored.
template <typename T>
T* Make(QWidget* parent, const char* name, int x, int y, int width, int height, const QString& text = {}) {
  T* control = new T(parent);
  control->setObjectName(name);
  control->setGeometry(x, y, width, height);
  if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLabel, T>) control->setText(text);
  if constexpr (std::is_base_of_v<QGroupBox, T>) control->setTitle(text);
  return control;
}

QFrame* MakePanel(QWidget* parent, const char* name, int x, int y, int width, int height) {
  QFrame* panel = Make<QFrame>(parent, name, x, y, width, height);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Raised);
  return panel;
}

}  // namespace

TForm1::TForm1(TBoardLink& link, TDeviceSetupLibrary& setup, QWidget* parent)
    : QWidget(parent), Engine(link, *this), view_(*this), link_(link), setup_(setup) {
  Engine.Subscribe(view_);
  setObjectName("Form1");
  setWindowTitle("Firmware Update");
  ApplyWindowFont(this);
  BuildControls();
  BuildServicePanel();
  FormCreate();
}

void TForm1::BuildControls() {
  Panel1 = MakePanel(this, "Panel1", 0, 0, 249, 137);
  GroupBox1 = Make<QGroupBox>(Panel1, "GroupBox1", 8, 4, 233, 96, "Boards");
  // The group's controls are laid out from below its caption: a Qt group box
  // places them from its top edge, where the caption and the frame line are.
  constexpr int kBelowCaption = 8;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "RadioButton" + std::to_string(i + 1);
    RadioButtons[static_cast<std::size_t>(i)] =
        Make<QRadioButton>(GroupBox1, name.c_str(), 8, kBelowCaption + 13 + 16 * i, 217, 17, "Board not found");
    QObject::connect(RadioButtons[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
  }
  CheckBox3 = Make<QCheckBox>(GroupBox1, "CheckBox3", 8, kBelowCaption + 76, 216, 17, "update all devices");
  CheckBox3->hide();
  QObject::connect(CheckBox3, &QCheckBox::clicked, this, [this] { CheckBox3Click(); });
  Label2 = Make<QLabel>(Panel1, "Label2", 8, 101, 86, 16, "Estimated Time:");
  Label3 = Make<QLabel>(Panel1, "Label3", 96, 101, 140, 16, "00:00");

  Panel2 = MakePanel(this, "Panel2", 249, 0, 256, 137);
  chkUpdateFlashData = Make<QCheckBox>(Panel2, "chkUpdateFlashData", 8, 8, 97, 17, "Flashdata");
  chkUpdateFlashData->setChecked(true);
  chkUpdateFirmware = Make<QCheckBox>(Panel2, "chkUpdateFirmware", 8, 23, 97, 17, "Firmware");
  CheckBox1 = Make<QCheckBox>(Panel2, "CheckBox1", 8, 39, 81, 17, "RPD");
  CheckBox1->setChecked(true);
  CheckBox2 = Make<QCheckBox>(Panel2, "CheckBox2", 8, 56, 97, 17, "Calibration");
  chkVerify = Make<QCheckBox>(Panel2, "chkVerify", 110, 8, 97, 17, "Verify");
  chkSkipUnchanged = Make<QCheckBox>(Panel2, "chkSkipUnchanged", 110, 23, 146, 17, "Skip unchanged contents");
  for (QCheckBox* box : {chkUpdateFlashData, chkUpdateFirmware, CheckBox1, CheckBox2, chkVerify, chkSkipUnchanged}) {
    box->hide();
  }
  Label1 = Make<QLabel>(Panel2, "Label1", 8, 70, 240, 16);
  Button1 = Make<QPushButton>(Panel2, "Button1", 7, 93, 75, 25, "Update");
  Button2 = Make<QPushButton>(Panel2, "Button2", 87, 93, 75, 25, "Info");
  Button3 = Make<QPushButton>(Panel2, "Button3", 167, 93, 75, 25, "Quit");
  Button1->setDefault(true);
  CheckBox5 = Make<QCheckBox>(Panel2, "CheckBox5", 7, 118, 73, 17, "Advanced");
  QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  QObject::connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  QObject::connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  QObject::connect(CheckBox5, &QCheckBox::clicked, this, [this] { CheckBox5Click(); });
  // Enter presses Update, Escape presses Quit. A focused button takes Enter
  // itself: Enter on Quit quits, on Info shows the info.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    QObject::connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, Button1, [this] {
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      QPushButton* pressed = focused != nullptr && focused->window() == this ? focused : Button1;
      if (pressed->isEnabled()) pressed->click();
    });
  }
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, Button3, [this] {
    if (Button3->isEnabled()) Button3->click();
  });

  Panel3 = MakePanel(this, "Panel3", 0, 137, 505, 169);
  Memo1 = Make<QPlainTextEdit>(Panel3, "Memo1", 4, 7, 493, 153);
  Memo1->setReadOnly(true);
  // A vertical scroll bar only: long lines (a path, the driver's notice)
  // wrap at the log's edge, a word too long for a line anywhere in it.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->Panels() = {{90, false, true, {}}, {150, true, true, {}}, {200, true, true, {}}, {50, false, false, {}}};
  StatusBar1->OnDrawPanel = [this](int panel, const QRect& rect) { StatusBar1DrawPanel(panel, rect); };
  Gauge1 = new TGauge(this);
  Gauge1->setObjectName("Gauge1");
  Gauge2 = new TGauge(this);
  Gauge2->setObjectName("Gauge2");
}

void TForm1::BuildServicePanel() {
  Panel4 = MakePanel(this, "Panel4", 506, -3, 487, 309);
  const char* columns[4] = {"Rev 1.1/1.2", "Rev 1.3/1.4", "Rev 1.5", "Rev 1.6"};
  for (int c = 0; c < 4; ++c) {
    const std::string name = "lblRevision" + std::to_string(c + 1);
    QLabel* label = Make<QLabel>(Panel4, name.c_str(), 8 + 80 * c, 8, 78, 16, columns[c]);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
  }
  // The card buttons of the first three columns, then the revision 1.6 column.
  struct TCardButton {
    const char* stem;
    const char* caption;
  };
  const TCardButton cards[] = {{"NewStdOEM", "OEM"},    {"NewStdOpto", "Opto"},   {"NewStdLight", "Light"},
                               {"NewSimOEM", "OEM"},    {"NewSimOpto", "Opto"},   {"NewSimLight", " Light"},
                               {"NewDA", "DA"},         {"NewCount8", "CT8"},     {"NewInkr6", "INK"}};
  const char* suffixes[3] = {"", "_CII", "_CIII"};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 9; ++r) {
      const std::string name = std::string(cards[r].stem) + suffixes[c];
      QWidget* parent = Panel4;
      int x = 8 + 80 * c;
      int y = 28 + 22 * r;
      // Two buttons of the second column sit on the window itself, outside its client area.
      if (name == "NewCount8_CII" || name == "NewInkr6_CII") {
        parent = this;
        x = 670;
      }
      QPushButton* button = Make<QPushButton>(parent, name.c_str(), x, y, 60, 20, cards[r].caption);
      QObject::connect(button, &QPushButton::clicked, this, [] {});  // card presets act on nothing
      if (name == "NewCount8_CII") NewCount8_CII = button;
      if (name == "NewInkr6_CII") NewInkr6_CII = button;
    }
  }
  const TCardButton rev16[] = {{"NewStdOEM_CIII_REV16", "OEM"},       {"NewStdOpto_CIII_REV16", "Opto"},
                               {"NewStdLight_CIII_REV16", "Light"},   {"NewSimOEM_CIII_REV16", "OEM"},
                               {"NewSimOpto_CIII_REV16", "Opto"},     {"NewSimLight_CIII_REV16", " Light"},
                               {"NewPCM4220_CIII_REV16", "PCM"},      {"btnNewQ4I_C3_REV16", "IXAM"}};
  for (int r = 0; r < 8; ++r) {
    QPushButton* button = Make<QPushButton>(Panel4, rev16[r].stem, 248, 28 + 22 * r, 60, 20, rev16[r].caption);
    QObject::connect(button, &QPushButton::clicked, this, [] {});
  }
  Make<QPushButton>(Panel4, "btnNewPCM4220", 88, 226, 60, 20, "PCM");
  // The service commands work on the run's board, like the update steps.
  QObject::connect(Make<QPushButton>(Panel4, "btnSetFrontendRevision12", 330, 28, 148, 22, "Set Frontend Rev. 1.2"),
                   &QPushButton::clicked, this, [this] { btnSetFrontendRevision12Click(link_, Engine); });
  QObject::connect(Make<QPushButton>(Panel4, "btnSetFrontendRevision13", 330, 54, 148, 22, "Set Frontend Rev. 1.3"),
                   &QPushButton::clicked, this, [this] { btnSetFrontendRevision13Click(link_, Engine); });
  QObject::connect(Make<QPushButton>(Panel4, "btnSetFrontendRevision14", 330, 80, 148, 22, "Set Frontend Rev. 1.4"),
                   &QPushButton::clicked, this, [this] { btnSetFrontendRevision14Click(link_, Engine); });
  Make<QPushButton>(Panel4, "btnSetFrontendPCM4220", 330, 106, 148, 22, "Set Frontend PCM4220");
  Make<QPushButton>(Panel4, "WriteCIFirmware", 330, 132, 148, 22, "Write CI Firmware");
  cbbDACType = Make<QComboBox>(Panel4, "cbbDACType", 330, 160, 80, 22);
  cbbDACType->setEditable(true);
  cbbDACType->addItems({"AD5764", "BB7734", "BB8718", "BB8734", "PCM1798"});
  cbbDACType->setCurrentText("BB7734");
  QObject::connect(Make<QPushButton>(Panel4, "btnSetDACType", 414, 160, 64, 22, "Set DAC"), &QPushButton::clicked, this,
                   [this] { btnSetDACTypeClick(link_, Engine, cbbDACType->currentText().toStdString()); });
  const char* fpga[3][2] = {{"btnEPCS1_TargetDevice_Erase", "FPGA Erase"},
                            {"btnEPCS1_TargetDevice_Read", "FPGA Read"},
                            {"btnEPCS1_TargetDevice_Write", "FPGA Write"}};
  for (int i = 0; i < 3; ++i) Make<QPushButton>(Panel4, fpga[i][0], 330, 190 + 26 * i, 148, 22, fpga[i][1])->hide();
}

void TForm1::FormCreate() {
  const bool devicesReachable = setup_.Load();
  // The service panel is hidden before the window is shown and placed: placed
  // at its full width, the window would sit off centre once it shrinks.
  Panel4->hide();
  NewCount8_CII->hide();
  NewInkr6_CII->hide();
  FormResize();
  show();
  FormResize();
  // Taller or wider than the screen's free area (200 % on a small screen,
  // above a taskbar), the window keeps its status bar at its foot and
  // scrolls the panels above it.
  FitOnScreen(*this, StatusBar1);
  PlaceCentredOnScreen(*this);
  for (TGauge* gauge : {Gauge1, Gauge2}) {
    gauge->setParent(StatusBar1);
    gauge->show();
  }
  StatusBar1DrawPanel(1, StatusBar1->PanelRect(1));
  StatusBar1DrawPanel(2, StatusBar1->PanelRect(2));
  RadioButtons[0]->setChecked(true);
  RadioButton2Click();

  if (!devicesReachable) Log(setup_.LoadProblem());
  ScanBoardList();
}

void TForm1::ScanBoardList() {
  // The window is shown and painted while the boards are scanned, but takes
  // no command until the scan has ended.
  const unsigned commands[] = {kUpdateButton, kInfoButton, kQuitButton, kAdvancedBox};
  QWidget* const controls[] = {Button1, Button2, Button3, CheckBox5};
  bool enabled[4];
  for (int i = 0; i < 4; ++i) {
    enabled[i] = controls[i]->isEnabled();
    SetControlsEnabled(commands[i], false);
  }
  // Nor does the board choice: a board clicked now may be one the scan finds absent.
  const bool choiceEnabled = GroupBox1->isEnabled();
  GroupBox1->setEnabled(false);
  const std::string checkedPlace = places_[static_cast<std::size_t>(CheckedBoard())];
  boardWork_ = scanning_ = true;
  const std::array<TScanResult, 4> found = ScanBoards(link_, [this](const std::string& line) { Log(line); });
  boardWork_ = scanning_ = false;
  for (int i = 0; i < 4; ++i) SetControlsEnabled(commands[i], enabled[i]);
  GroupBox1->setEnabled(choiceEnabled);
  // Each index keeps the board it found until the next scan: Update writes
  // the board its button shows, or none.
  Engine.Findings().Take(found);
  for (int n = 0; n < 4; ++n) {
    QRadioButton* button = findChild<QRadioButton*>(QString("RadioButton%1").arg(n + 1));
    const TScanResult& result = found[static_cast<std::size_t>(n)];
    button->setEnabled(result.Found);
    button->setText(result.Found           ? QString::fromStdString(BoardCaption(result.Ident))
                    : result.HeldElsewhere ? QString("Board held by another program")
                                           : QString("Board not found"));
    places_[static_cast<std::size_t>(n)] = result.Found ? result.Place : std::string();
  }
  // The checked board stays checked wherever the list now has it; one that
  // is gone leaves the check on the first button, as at start.
  if (!checkedPlace.empty()) {
    const auto at = std::find(places_.begin(), places_.end(), checkedPlace);
    RadioButtons[at != places_.end() ? static_cast<std::size_t>(at - places_.begin()) : 0]->setChecked(true);
    RadioButton2Click();
  }
  if (std::none_of(found.begin(), found.end(), [](const TScanResult& result) { return result.Found; })) {
    if (const std::string why = setup_.NoBoardsProblem(); !why.empty()) Log(why);
  }
  CheckPresentBoard();
  if (closeAfterScan_) QTimer::singleShot(0, this, [this] { close(); });
}

void TForm1::CheckPresentBoard() {
  const auto present = [this](int board) { return Engine.Findings().Found[static_cast<std::size_t>(board)]; };
  if (present(CheckedBoard()) && RadioButtons[static_cast<std::size_t>(CheckedBoard())]->isChecked()) return;
  for (int board = 0; board < 4; ++board) {
    if (!present(board)) continue;
    RadioButtons[static_cast<std::size_t>(board)]->setChecked(true);
    RadioButton2Click();
    return;
  }
  // No board at all: none is checked, and Update finds none to open.
  for (QRadioButton* button : RadioButtons) {
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
  }
}

void TForm1::FollowBoards(TBoardChanges& changes) {
  changes_ = &changes;
  auto* timer = new QTimer(this);
  QObject::connect(timer, &QTimer::timeout, this, [this] { LookForBoardChanges(); });
  timer->start(kBoardLookMs);
}

bool TForm1::LookForBoardChanges() {
  // Boards are never scanned while a run works on one: what changed waits
  // in the watch until the run has ended (the run's own board going and
  // coming back after its loader is then no change at all).
  if (changes_ == nullptr || boardWork_ || closing_) return false;
  const std::vector<TBoardChange> changes = changes_->Take();
  if (changes.empty()) return true;
  for (const TBoardChange& change : changes) {
    Log(BoardChangeLogLine(change));
  }
  ScanBoardList();
  return true;
}

// The height is 137 + 169 plus the status bar. Panel4 counts while it is visible, which also
// requires the window itself to be shown.
QSize TForm1::FixedClientSize() const {
  const int width = Panel3->width() + (Panel4->isVisible() ? Panel4->width() : 0);
  return QSize(width, Panel1->height() + Panel3->height() + StatusBar1->height());
}

void TForm1::FormResize() {
  const QSize size = FixedClientSize();
  if (this->size() != size && !resizing_) {
    resizing_ = true;
    resize(size);
    resizing_ = false;
  }
  // At the window's foot, also when the window is made to fit the screen.
  StatusBar1->setGeometry(0, height() - StatusBar1->height(), width(), StatusBar1->height());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Also undoes a size given from outside, since FormResize goes back to the fixed one.
  FormResize();
}

// The fourth button isn't tested: 3 stands for it and also for no button checked. CheckedBoard
// differs there and gives 0 when none is checked.
int TForm1::SelectedBoard() const {
  for (int i = 0; i < 3; ++i) {
    if (RadioButtons[static_cast<std::size_t>(i)]->isChecked()) return i;
  }
  return 3;
}

void TForm1::RadioButton2Click() { StatusBar1->SetPanelText(0, QString("Board: %1").arg(SelectedBoard())); }

void TForm1::CheckBox5Click() {
  const bool visible = CheckBox5->isChecked();
  for (QCheckBox* box : {chkUpdateFlashData, CheckBox1, CheckBox2, chkUpdateFirmware, chkVerify, chkSkipUnchanged}) {
    box->setVisible(visible);
  }
}

void TForm1::CheckBox3Click() {
  allDevices_ = CheckBox3->isChecked();
  for (QRadioButton* button : RadioButtons) button->setEnabled(!CheckBox3->isChecked());
}

void TForm1::StatusBar1DrawPanel(int panel, const QRect& rect) {
  // The numbers cross over: panel 2 holds Gauge1, the overall progress, and panel 1 holds Gauge2,
  // the current step.
  if (panel == 2 && Gauge1->geometry() != rect) Gauge1->setGeometry(rect);
  if (panel == 1 && Gauge2->geometry() != rect) Gauge2->setGeometry(rect);
}

void TForm1::Button1Click() {
  // A click or Enter that reaches the window while boards are worked on (the
  // waits keep the window painting) must not start a second run inside it.
  if (boardWork_) return;
  boardWork_ = true;
  // The board of the whole run is the one chosen when Update was pressed: a
  // board clicked while the run waits changes the status bar only.
  Engine.Run({CheckedBoard(), allDevices_, Selection()});
  boardWork_ = false;
  LookForBoardChanges();
}

void TForm1::Button2Click() {
  // The dialog is modal and runs its own event loop, which would hold up the board work beneath it
  // until it was closed.
  if (boardWork_) return;
  if (AboutDialog != nullptr) AboutDialog->DialogShow();
}

void TForm1::Button3Click() {
  if (boardWork_) return;
  setup_.Release();
  close();
}

void TForm1::Log(const std::string& line) {
  Memo1->appendPlainText(QString::fromStdString(line));
  // Moves to the end so the newest line is in view, even if the user had scrolled up.
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

namespace {

// Dialog texts use CR LF line breaks.
QString DialogText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  return shown;
}

}  // namespace

bool TForm1::ConfirmWarning(const std::string& text) {
  if (const std::optional<int> answer = Recorded("warning", 1)) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), DialogText(text), QMessageBox::Ok | QMessageBox::Cancel, this);
    return ShowAnswered(box, *answer != 0 ? QMessageBox::Ok : QMessageBox::Cancel) == QMessageBox::Ok;
  }
  return QMessageBox::warning(this, windowTitle(), DialogText(text), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

bool TForm1::AskReEnumerate(const std::string& text) {
  if (const std::optional<int> answer = Recorded("reenumerate", 1)) {
    QMessageBox box(QMessageBox::Question, windowTitle(), DialogText(text), QMessageBox::Ok | QMessageBox::Cancel, this);
    return ShowAnswered(box, *answer != 0 ? QMessageBox::Ok : QMessageBox::Cancel) == QMessageBox::Ok;
  }
  return QMessageBox::question(this, windowTitle(), DialogText(text), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

void TForm1::ShowCriticalError(const std::string& text) {
  if (replaying_) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), DialogText(text), QMessageBox::Cancel, this);
    ShowAnswered(box, QMessageBox::Cancel);
    return;
  }
  QMessageBox::critical(this, windowTitle(), DialogText(text), QMessageBox::Cancel);
}

int TForm1::AskDeviceType() {
  if (const std::optional<int> answer = Recorded("devicetype", 0)) return *answer;
  if (SubIdDialog == nullptr) return 0;
  SubIdDialog->DialogShow();
  return SubIdDialog->SelectedType;
}

void TForm1::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), DialogText(text), QMessageBox::Ok, this);
  if (replaying_) {
    ShowAnswered(box, QMessageBox::Ok);
    return;
  }
  box.exec();
}

void TForm1::AnswerAsRecorded(const std::vector<TRecordedAnswer>& answers) {
  replaying_ = true;
  recorded_.assign(answers.begin(), answers.end());
}

std::optional<int> TForm1::Recorded(const char* question, int otherwise) {
  if (!replaying_) return std::nullopt;
  if (recorded_.empty() || recorded_.front().Question != question) return otherwise;
  const int value = recorded_.front().Value;
  recorded_.pop_front();
  return value;
}

int TForm1::ShowAnswered(QMessageBox& box, QMessageBox::StandardButton answer) {
  // Long enough to be read in passing; the replayed run takes no other time.
  constexpr int kShownMs = 400;
  QTimer::singleShot(kShownMs, &box, [&box, answer] { box.done(answer); });
  return box.exec();
}

// Handles waiting events in the middle of a run, which is how a click can reach the window before
// Button1Click has returned.
void TForm1::ProcessMessages() { QApplication::processEvents(); }

TStepSelection TForm1::Selection() const {
  return {chkUpdateFlashData->isChecked(), CheckBox1->isChecked(), CheckBox2->isChecked(),
          chkUpdateFirmware->isChecked(), chkVerify->isChecked(), chkSkipUnchanged->isChecked()};
}

void TForm1::UncheckRpdAndCalibration() {
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
}

int TForm1::CheckedBoard() const {
  for (int i = 0; i < 4; ++i) {
    if (RadioButtons[static_cast<std::size_t>(i)]->isChecked()) return i;
  }
  return 0;
}

void TForm1::SetControlsEnabled(unsigned controls, bool enabled) {
  const std::pair<unsigned, QWidget*> map[] = {
      {kUpdateButton, Button1},     {kInfoButton, Button2},          {kQuitButton, Button3},
      {kFlashDataBox, chkUpdateFlashData}, {kRpdBox, CheckBox1},     {kCalibrationBox, CheckBox2},
      {kFirmwareBox, chkUpdateFirmware},   {kAdvancedBox, CheckBox5},     {kVerifyBox, chkVerify},
      {kSkipUnchangedBox, chkSkipUnchanged},
  };
  for (const auto& [control, widget] : map) {
    if (controls & control) widget->setEnabled(enabled);
  }
}

void TForm1::SetStepGauge(int minValue, int maxValue, int position) {
  Gauge2->SetMinValue(minValue);
  Gauge2->SetMaxValue(maxValue);
  // The position comes last because it is clamped to the range in force. Going from 0..100 to
  // 0..500, a position of 300 set first would be cut to 100.
  Gauge2->SetProgress(position);
}

void TForm1::SetOverallGauge(int position) { Gauge1->SetProgress(position); }
void TForm1::SetEstimate(const std::string& text) { Label3->setText(QString::fromStdString(text)); }
void TForm1::SetStatusBoard(int board) { StatusBar1->SetPanelText(0, QString("Board: %1").arg(board)); }
void TForm1::SetRunningNotice(const std::string& text) { Label1->setText(QString::fromStdString(text)); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (scanning_) {
    closeAfterScan_ = true;
    event->ignore();
    return;
  }
  if (Engine.Running()) {
    Log("The update is still running: the window can be closed when it has ended.");
    event->ignore();
    return;
  }
  closing_ = true;
  event->accept();
}

}  // namespace velmarin
