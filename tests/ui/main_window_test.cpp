/*
 * Builds the real main window on virtual boards and checks what it shows and what it does to the
 * link beneath it. Each test owns a fresh WindowRig, so no boards, log lines or counters carry
 * over. The order within a test matters: boards and any set-up problem go in first and Create
 * comes after, because the scan has already filled the log and the board buttons when Create
 * returns. From there a test reads the widgets, presses keys or buttons, or looks at the adapters
 * and the recorded bus traffic.
 */
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "link/board_link.h"
#include "platform/devices/machine_devices.h"
#include "sim/sets/board_profile.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/modal_answerer.h"
#include "support/picture.h"
#include "support/rigs/sim_rig.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/control_listing.h"
#include "ui/main_form.h"

namespace velmarin {

// Counts how the window binds and releases the device-setup library.
struct FakeSetup final : TDeviceSetupLibrary {
  int loads = 0;
  int releases = 0;
  std::string problem;  // not empty: no device can be reached
  // The count goes up before the result is decided, so a failed load is counted too. With a
  // problem set, the first call leaves loads at 1 and returns false.
  bool Load() override { return ++loads > 0 && problem.empty(); }
  void Release() override { ++releases; }
  const std::string& LoadProblem() const override { return problem; }
};

// Virtual boards on a virtual clock, and the main window created on them.
struct WindowRig {
  // The form is declared last and so destroyed first, while the link and the library it was given
  // still exist. Keep this order.
  test::TSimRig rig;
  FakeSetup setup;
  std::unique_ptr<TForm1> form;

  void AddSet(const char* name) { sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet(name)); }
  // The new board's name comes from the number of boards already on the bus, so the first one
  // added is named for 0. The profile name must be a known one, as the lookup's result is
  // dereferenced at once.
  sim::TVirtualBoard& AddProfile(const char* profileName) {
    const sim::TBoardProfile& profile = *sim::FindProfile(profileName);
    sim::TVirtualBoard& board = rig.AddBoard(sim::BoardInstanceName(rig.Bus.Boards().size()), profile.FirmwareVersion);
    sim::ApplyProfile(board, profile);
    return board;
  }
  // Whatever the scan should meet must be plugged in or set before this call. The rig keeps
  // ownership, and the reference is good until the rig goes or Create is called again.
  TForm1& Create() {
    form = std::make_unique<TForm1>(rig.Link, setup);
    return *form;
  }
  // An empty log gives a list of one empty string, not an empty list.
  QStringList LogLines() const { return form->Memo1->toPlainText().split('\n'); }
};

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void noBoardAttached() {
    WindowRig w;
    w.AddSet("none");
    TForm1& form = w.Create();
    QCOMPARE(w.LogLines(), QStringList({"Board 0 not present", "Board 1 not present", "Board 2 not present",
                                        "Board 3 not present"}));
    for (QRadioButton* button : form.RadioButtons) {
      QVERIFY(!button->isEnabled());
      QCOMPARE(button->text(), QString("Board not found"));
    }
    // A board that is not there is never the checked one.
    for (QRadioButton* button : form.RadioButtons) QVERIFY(!button->isChecked());
    QCOMPARE(form.StatusBar1->PanelText(0), QString("Board: 0"));
    // One load serves the whole scan, though four board numbers are tried.
    QCOMPARE(w.setup.loads, 1);
    QVERIFY(form.isVisible());
  }

  void noUsbIsSaidOnceBeforeTheScan() {
    WindowRig w;
    w.AddSet("none");
    // Set before Create, since the text is expected as the first log line, ahead of the four lines
    // of the scan.
    w.setup.problem = "USB cannot be reached on this computer (LIBUSB_ERROR_OTHER): no board can be found";
    w.Create();
    QCOMPARE(w.LogLines(), QStringList({QString::fromStdString(w.setup.problem), "Board 0 not present",
                                        "Board 1 not present", "Board 2 not present", "Board 3 not present"}));
  }

  void boardsAreListedWithTheirIdents() {
    WindowRig w;
    w.AddSet("two");
    TForm1& form = w.Create();
    QCOMPARE(w.LogLines(), QStringList({"Found board 0...", "Found board 1...", "Board 2 not present",
                                        "Board 3 not present"}));
    QCOMPARE(form.RadioButtons[0]->text(), QString("Velmarin        [2011-Q4C-1034-5-1187]"));
    QCOMPARE(form.RadioButtons[1]->text(), QString("Velmarin        [2005-Q4C-1034-2-0123]"));
    QVERIFY(form.RadioButtons[1]->isEnabled());
    QVERIFY(!form.RadioButtons[2]->isEnabled());
    QCOMPARE(w.rig.Link.Adapter(0)->Protocol, 2);
    QCOMPARE(w.rig.Link.Adapter(1)->Protocol, 1);
    // No board stays open after the scan.
    for (int n = 0; n < 4; ++n) QVERIFY(!IsBoardOpen(w.rig.Link, n));
  }

  void oneBoard() {
    WindowRig w;
    w.AddProfile("count8-cii");
    TForm1& form = w.Create();
    QCOMPARE(w.LogLines().first(), QString("Found board 0..."));
    QCOMPARE(form.RadioButtons[0]->text(), QString("Velmarin        [2009-Q4C-1023-1-0077]"));
    QVERIFY(!form.RadioButtons[1]->isEnabled());
  }

  void controllerWithoutFirmwareHasEmptyBrackets() {
    WindowRig w;
    w.AddSet("bare");
    TForm1& form = w.Create();
    QCOMPARE(form.RadioButtons[0]->text(), QString("Velmarin        []"));
    // A board counts as found even when no ident can be read from it: the brackets stay empty but
    // the button can be chosen.
    QVERIFY(form.RadioButtons[0]->isEnabled());
    QCOMPARE(w.rig.Link.Adapter(0)->DeviceKind, 100);
    QCOMPARE(w.rig.Link.Adapter(0)->Protocol, 0);
  }

  // The same board is scanned twice with only the minor version changed. Minor 9 must read first
  // at 0x1800 + 289 = 0x1921, minor 10 at 0x1000 + 289 = 0x1121. The settings lie at 0x1800 in
  // both cases, so for minor 10 the first place is the wrong one, and the full ident must still be
  // found.
  void firmwareMinorVersionDecidesWhereTheIdentIsReadFirst() {
    struct Case {
      std::uint8_t minor;
      std::uint16_t firstIdentRead;
    } const cases[] = {{9, 0x1800 + 289}, {10, 0x1000 + 289}};
    for (const Case& c : cases) {
      WindowRig w;
      sim::TBoardProfile profile = *sim::FindProfile("standard-cii");  // settings at 0x1800
      sim::TVirtualBoard& board = w.rig.AddBoard("a", profile.FirmwareVersion);
      sim::ApplyProfile(board, profile);
      // Set after the profile is applied and before the board is first opened, so that this
      // version is the one in force for the scan.
      board.FirmwareVersion = {0, c.minor, 1};
      // The slot is opened and closed once before there is a window. Clearing the transcript and
      // the Identified mark afterwards makes the scan start on an unidentified adapter, with only
      // its own traffic recorded.
      w.rig.OpenSlot(0).CloseDevice();
      w.rig.Bus.Transcript().Clear();
      w.rig.Link.Adapters[0]->Identified = false;
      TForm1& form = w.Create();
      // The first EEPROM read after the scan's own version request (the last
      // one on the wire) is the ident's first byte.
      const auto blocks = w.rig.Bus.Transcript().CommandBlocks();
      // There is no break in the loop, so the last version request wins over earlier ones.
      std::size_t version = 0;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].size() == 1 && blocks[i][0] == 0x10) version = i;
      }
      // Stays 0 if no read is found, which matches neither expected address, so a missing read
      // fails the test.
      std::uint16_t first = 0;
      for (std::size_t i = version; i < blocks.size(); ++i) {
        if (blocks[i].size() == 3 && blocks[i][0] == 0x56) {
          // The address travels high byte first: 0x19 and 0x21 give 0x1921.
          first = static_cast<std::uint16_t>((blocks[i][1] << 8) | blocks[i][2]);
          break;
        }
      }
      QCOMPARE(first, c.firstIdentRead);
      QCOMPARE(w.rig.Link.Adapter(0)->Protocol, 2);
      QCOMPARE(form.RadioButtons[0]->text(), QString("Velmarin        [2007-Q4C-1034-4-0731]"));
    }
  }

  void identUnreadableUnderBothProtocols() {
    WindowRig w;
    // No profile is applied here, so there is no ident to find. The scan must end on protocol 1
    // with empty brackets.
    sim::TVirtualBoard& board = w.rig.AddBoard("a", {0, 7, 39});  // erased EEPROM, first-generation firmware
    (void)board;
    TForm1& form = w.Create();
    QCOMPARE(form.RadioButtons[0]->text(), QString("Velmarin        []"));
    QCOMPARE(w.rig.Link.Adapter(0)->Protocol, 1);
  }

  void resizeIsUndone() {
    WindowRig w;
    w.AddSet("default");
    TForm1& form = w.Create();
    const QSize size = form.size();
    // The caption test expects the same window as 505x325, which leaves 325 - 137 - 169 = 19 for
    // the status bar.
    QCOMPARE(size, QSize(505, 137 + 169 + TStatusBar::kHeight));
    form.resize(800, 600);
    // Compared without letting events run in between, so the old size must be back by the time
    // resize returns.
    QCOMPARE(form.size(), size);
  }

  void advancedShowsTheFourStepBoxes() {
    WindowRig w;
    TForm1& form = w.Create();
    QCheckBox* boxes[] = {form.chkUpdateFlashData, form.CheckBox1, form.CheckBox2, form.chkUpdateFirmware};
    // isHidden looks at the box's own state, while isVisible below also needs its parents to be on
    // show.
    for (QCheckBox* box : boxes) QVERIFY(box->isHidden());
    QVERIFY(form.chkUpdateFlashData->isChecked() && form.CheckBox1->isChecked());
    QVERIFY(!form.CheckBox2->isChecked() && !form.chkUpdateFirmware->isChecked());
    QTest::mouseClick(form.CheckBox5, Qt::LeftButton);
    for (QCheckBox* box : boxes) QVERIFY(box->isVisible());
    QVERIFY(form.Panel4->isHidden());
    QTest::mouseClick(form.CheckBox5, Qt::LeftButton);
    for (QCheckBox* box : boxes) QVERIFY(box->isHidden());
  }

  void boardChoiceShowsInTheStatusBar() {
    WindowRig w;
    w.AddSet("mixed");
    TForm1& form = w.Create();
    // Aimed at the left end, where the round mark is drawn, instead of the centre that mouseClick
    // takes by default. 8 is about half the button's height of 17.
    QTest::mouseClick(form.RadioButtons[2], Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(form.StatusBar1->PanelText(0), QString("Board: 2"));
    QTest::mouseClick(form.RadioButtons[3], Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(form.StatusBar1->PanelText(0), QString("Board: 3"));
  }

  void hiddenCheckBoxTogglesTheBoardList() {
    WindowRig w;
    w.AddSet("none");
    TForm1& form = w.Create();
    QVERIFY(form.CheckBox3->isHidden());
    form.CheckBox3->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand after each change.
    form.CheckBox3Click();
    for (QRadioButton* button : form.RadioButtons) QVERIFY(!button->isEnabled());
    QVERIFY(form.AllDevices());  // the box sets the mode
    form.CheckBox3->setChecked(false);
    form.CheckBox3Click();
    // All four become enabled though no board is plugged in: in this direction the handler does
    // not go by what the scan found.
    for (QRadioButton* button : form.RadioButtons) QVERIFY(button->isEnabled());
    QVERIFY(!form.AllDevices());
  }

  void enterUpdatesAndEscapeQuits() {
    WindowRig w;
    TForm1& form = w.Create();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy update(form.Button1, &QPushButton::clicked);
    test::TModalAnswerer answers;
    // Queued before the key press, because the modal warning holds up keyClick until something
    // answers it.
    answers.Then(QMessageBox::Cancel);  // the warning
    QTest::keyClick(&form, Qt::Key_Return);
    QCOMPARE(update.count(), 1);
    QCOMPARE(answers.Pending(), std::size_t{0});
    QVERIFY(form.Button1->isEnabled());  // Cancel at the warning gives the controls back
    // Three line breaks are the four lines of the scan.
    QVERIFY(form.Memo1->toPlainText().count('\n') == 3);  // and logs nothing
    // The warning was a window of its own, so the form is made active again before the next key.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(w.setup.releases, 1);
    QVERIFY(!form.isVisible());
  }

  void enterOnAFocusedButtonPressesThatButton() {
    WindowRig w;
    TForm1& form = w.Create();
    // Declared after the rig, so it is destroyed before the form that is its parent and takes
    // itself off the form's children. The form therefore never deletes this stack object.
    TAboutDialog about(&form);
    form.AboutDialog = &about;
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy update(form.Button1, &QPushButton::clicked);
    QSignalSpy info(form.Button2, &QPushButton::clicked);
    form.Button2->setFocus();
    test::TModalAnswerer answers;
    answers.Then([](QWidget* modal) {  // closes the info dialog
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
    });
    QTest::keyClick(&form, Qt::Key_Return);
    QCOMPARE(info.count(), 1);
    QCOMPARE(update.count(), 0);
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Button3->setFocus();
    // Key_Enter is the keypad's key, where Key_Return was used above; both must press the focused
    // button.
    QTest::keyClick(&form, Qt::Key_Enter);
    QCOMPARE(update.count(), 0);
    QCOMPARE(w.setup.releases, 1);
    QVERIFY(!form.isVisible());
  }

  void gaugesSitInTheStatusBar() {
    WindowRig w;
    TForm1& form = w.Create();
    QCOMPARE(form.Gauge2->parentWidget(), form.StatusBar1);
    // A widget's geometry is relative to its parent, so it can be compared with a panel's
    // rectangle only because the gauge is a child of the status bar.
    QCOMPARE(form.Gauge2->geometry(), form.StatusBar1->PanelRect(1));
    QCOMPARE(form.Gauge1->geometry(), form.StatusBar1->PanelRect(2));
    QCOMPARE(form.Gauge1->MaxValue(), 100);
    form.Gauge1->SetProgress(150);
    QCOMPARE(form.Gauge1->Progress(), 100);
  }

  void pictureOfTheWindowIsNotBlank() {
    WindowRig w;
    w.AddSet("default");
    TForm1& form = w.Create();
    const QImage picture = form.grab().toImage();
    // An image's size is in device pixels, so this equality holds at a scale of 1.
    QCOMPARE(picture.size(), form.size());
    QVERIFY(test::DistinctColours(picture) > 8);
  }

  // Every caption is drawn whole in its control, the longest board idents
  // included; the listing says so (and names the window's caption).
  void everyCaptionFitsItsControl() {
    WindowRig w;
    w.AddSet("mixed");
    TForm1& form = w.Create();
    const QString listing = QString::fromStdString(ControlListing(form));
    QVERIFY(listing.startsWith("window \"Firmware Update\" 505x325\n"));
    QVERIFY(listing.contains("QRadioButton RadioButton1 8,21 217x17 shown enabled checked \"Velmarin        [2013-Q4V-1034-1-0066]\""));
    QVERIFY2(!listing.contains(" cut "), qPrintable(listing));
    // A face too wide for the window is seen.
    QFont wide = form.font();
    // The counter-check: without it, a listing that could not report a cut caption would pass the
    // test above.
    wide.setPointSize(14);
    form.setFont(wide);
    QVERIFY(QString::fromStdString(ControlListing(form)).contains(" cut "));
  }

  // At the scaling the platform gives (ctest runs this at 96, 144 and 192
  // DPI): the Boards group's controls lie inside its frame, below its
  // caption, nothing beside the group reaches into it, and a log line longer
  // than the log is wrapped at its edge, every word of it in sight. The
  // listing says both; it sees a control put onto the caption and a log
  // that does not wrap.
  void controlsInsideTheirGroupsAndLongLogLinesWrapped() {
    const QString scale = qEnvironmentVariable("VELMARIN_TEST_SCALE");
    WindowRig w;
    w.AddSet("mixed");
    w.setup.problem = kNoBoardDriverText;
    TForm1& form = w.Create();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Without the variable the test runs at whatever scale it finds and skips this check.
    if (!scale.isEmpty()) QCOMPARE(form.screen()->devicePixelRatio(), scale.toDouble());
    const QString listing = QString::fromStdString(ControlListing(form));
    QVERIFY2(!listing.contains(" crosses "), qPrintable(listing));
    QVERIFY2(!listing.contains(" cut "), qPrintable(listing));
    QVERIFY2(listing.contains(QString("QPlainTextEdit Memo1 4,7 493x153 shown enabled \"%1 | Found board 0...").arg(kNoBoardDriverText)),
             qPrintable(listing));
    // A block is one whole log line. Its text stays unbroken, and the wrapping exists only in its
    // layout, whose lines are measured below.
    const QTextBlock line = form.Memo1->document()->firstBlock();
    QCOMPARE(line.text(), QString(kNoBoardDriverText));
    QVERIFY(line.layout()->lineCount() >= 2);
    for (int i = 0; i < line.layout()->lineCount(); ++i) {
      QVERIFY(line.layout()->lineAt(i).naturalTextWidth() <= form.Memo1->viewport()->width());
    }
    // A maximum of 0 means there is nothing to scroll to sideways.
    QCOMPARE(form.Memo1->horizontalScrollBar()->maximum(), 0);

    form.Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Lets the log lay itself out again without wrapping before it is listed.
    QCoreApplication::processEvents();
    QVERIFY(QString::fromStdString(ControlListing(form)).contains("QPlainTextEdit Memo1 4,7 493x153 shown enabled cut "));
    form.RadioButtons[0]->move(8, 0);
    QVERIFY(QString::fromStdString(ControlListing(form)).contains("QRadioButton RadioButton1 8,0 217x17 shown enabled checked crosses "));
  }
};

}  // namespace velmarin

// Supplies main with a QApplication and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(velmarin::MainWindowTest)
#include "main_window_test.moc"
