#include <QApplication>
#include <QRadioButton>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "link/board_link.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/modal_answerer.h"
#include "support/rigs/pumped_rig.h"
#include "support/rigs/ready_setup.h"
#include "support/rigs/sim_rig.h"
#include "ui/main_form.h"
#include "ui/dialogs/unknown_sub_id.h"
#include "run/update_engine.h"

namespace velmarin {

// The real window on virtual boards; dialogs are answered by a test user.
struct RunRig {
  test::TSimRig rig;
  test::TReadySetup setup;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TSubIDDialog> subId;

  explicit RunRig(const char* set) {
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet(set));
    form = std::make_unique<TForm1>(rig.Link, setup);
    subId = std::make_unique<TSubIDDialog>(form.get());
    form->SubIdDialog = subId.get();
  }
  QStringList Log() const { return form->Memo1->toPlainText().split('\n'); }
};

// The program's way of waiting: the board link's clock runs the window's event
// pump during waits, as the program sets it up. The test acts as a user at
// each pump, through clicks and keys on the window as it is on screen.
struct PumpedRig : test::TPumpedRig {
  test::TReadySetup setup;
  std::function<void(TForm1&)> User;  // what the user does at a pump
  int Pumps = 0;

  explicit PumpedRig(const char* set) {
    sim::PlugBoardSet(Bus, *sim::FindBoardSet(set));
    // The first counter read of the scan is already a pump's time away.
    Clock.Advance(1'000'000'000u);
    Pumped.SetPump([this] {
      QApplication::processEvents();
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = dynamic_cast<TForm1*>(widget); form != nullptr && User) {
          ++Pumps;
          User(*form);
        }
      }
    });
  }
};

// Presses what a user can press: Update, Enter, Info, Quit, the other board,
// and the window's close box.
void PressEverything(TForm1& form) {
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QTest::keyClick(&form, Qt::Key_Return);
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QTest::keyClick(&form, Qt::Key_Escape);
  if (form.RadioButtons[1]->isEnabled()) QTest::mouseClick(form.RadioButtons[1], Qt::LeftButton);
  form.close();
}

class UpdateRunTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeDefaultRun() {
    RunRig r("default");
    test::TModalAnswerer user;
    user.Then(QMessageBox::Ok);  // the warning
    int gaugeDuringRun = 0;
    user.Then([&](QWidget* modal) {  // the closing message
      gaugeDuringRun = r.form->Gauge1->Progress();
      QVERIFY(!r.form->Button1->isEnabled());
      static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(r.form->Button1, Qt::LeftButton);
    QCOMPARE(user.Pending(), std::size_t{0});
    QCOMPARE(user.Texts.size(), std::size_t{2});
    QVERIFY(QString::fromStdString(user.Texts[0]).startsWith("WARNING!!!"));
    QCOMPARE(QString::fromStdString(user.Texts[1]),
             QString("Update successfully ended\nPlease disconnect device now from electric\nto finish the update "
                     "process by restarting"));
    QCOMPARE(gaugeDuringRun, 100);  // full while the message is up; reset after it
    const QStringList log = r.Log();
    QCOMPARE(log[4], QString("   Opening board 0"));
    QVERIFY(log.contains("*** Update RPD ***"));
    QVERIFY(log.contains("   Velmarin Standard (CII) detected, flashing Q4C_C2_17_03_2010 ..."));
    QCOMPARE(log.last(), QString("*** Finished ***"));
    QCOMPARE(r.form->Gauge1->Progress(), 0);
    QCOMPARE(r.form->Gauge2->Progress(), 0);
    QVERIFY(r.form->Label3->text() != "00:00");  // an estimate was shown
    QCOMPARE(r.form->Label1->text(), QString());
    QVERIFY(r.form->Button1->isEnabled() && r.form->Button2->isEnabled() && r.form->Button3->isEnabled());
    QVERIFY(r.form->chkUpdateFirmware->isEnabled() && r.form->CheckBox5->isEnabled());
    QVERIFY(!r.form->chkUpdateFlashData->isEnabled() && !r.form->CheckBox1->isEnabled() && !r.form->CheckBox2->isEnabled());
  }

  void failingRun() {
    RunRig r("unknown-ident");
    test::TModalAnswerer user;
    user.Then(QMessageBox::Ok);
    user.Then([](QWidget* modal) {  // the unknown-device dialog: Cancel
      auto* dialog = dynamic_cast<TSubIDDialog*>(modal);
      QVERIFY(dialog != nullptr);
      dialog->Button2->click();
    });
    user.Then(QMessageBox::Ok);
    QTest::mouseClick(r.form->Button1, Qt::LeftButton);
    QCOMPARE(user.Pending(), std::size_t{0});
    QCOMPARE(QString::fromStdString(user.Texts.back()),
             QString("During the update process an error has occured!\n\nno board type was chosen, nothing written"));
    const QStringList log = r.Log();
    QVERIFY(log.contains("   detect target type Q4X-2000-1 T2"));
    QVERIFY(!log.contains("*** Update DAC Data ***"));
    QCOMPARE(log.last(), QString("*** Finished ***"));
    QCOMPARE(r.form->SubIdDialog->SelectedType, 0);
  }

  void closingIsRefusedWhileTheRunGoesOn() {
    RunRig r("default");
    test::TModalAnswerer user;
    user.Then([&r](QWidget* modal) {
      QTimer::singleShot(1, r.form.get(), [&r] { r.form->close(); });
      static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    user.Then(QMessageBox::Ok);
    QTest::mouseClick(r.form->Button1, Qt::LeftButton);
    QVERIFY(r.Log().contains("The update is still running: the window can be closed when it has ended."));
    QVERIFY(r.form->isVisible());
    QCOMPARE(r.Log().last(), QString("*** Finished ***"));
    r.form->close();
    QVERIFY(!r.form->isVisible());
  }

  // The recovery (docs/recovering.md) of a board that came up as a controller without
  // firmware, clicked as a user clicks it: the failed run, a restart, the
  // firmware alone with the board's type, a power cycle and restart, and the
  // update again. The board ends as an uninterrupted update leaves it.
  void recoveryOfAControllerWithoutFirmwareAsTheReadmeTellsIt() {
    test::TSimRig rig;
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("bare"));
    struct TProgram {
      TBoardLink link;
      test::TReadySetup setup;
      TForm1 form;
      TSubIDDialog subId;
      explicit TProgram(TPlatform& platform) : link(platform), form(link, setup), subId(&form) {
        form.SubIdDialog = &subId;
      }
      QStringList Log() const { return form.Memo1->toPlainText().split('\n'); }
      // Presses Update and answers the warning and the closing message with
      // OK (and the type question in between, when given); the closing message.
      std::string Update(const test::TModalAnswerer::TAnswer& typeAnswer = {}) {
        test::TModalAnswerer user;
        user.Then(QMessageBox::Ok);
        if (typeAnswer) user.Then(typeAnswer);
        user.Then(QMessageBox::Ok);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        return user.Pending() == 0 && !user.Texts.empty() ? user.Texts.back() : std::string();
      }
    };

    // The update stops at Flashdata and says why.
    auto program = std::make_unique<TProgram>(rig.Platform);
    QCOMPARE(program->form.RadioButtons[0]->text(), QString("Velmarin        []"));
    // The dialog shows the message's lines as lines, its reason beneath.
    QCOMPARE(QString::fromStdString(program->Update()),
             QString("During the update process an error has occured!\n\nthe controller has no firmware yet: update "
                     "the firmware alone first"));
    QVERIFY(program->Log().contains("   the controller has no firmware yet: update the firmware alone first"));
    QVERIFY(!program->form.chkUpdateFlashData->isEnabled());  // hence the restart docs/recovering.md asks for

    // Restart; Advanced; only Firmware; Update; the board's type.
    program = std::make_unique<TProgram>(rig.Platform);
    QTest::mouseClick(program->form.CheckBox5, Qt::LeftButton);
    QVERIFY(program->form.chkUpdateFlashData->isVisible());
    for (QCheckBox* box : {program->form.chkUpdateFlashData, program->form.CheckBox1, program->form.CheckBox2}) {
      if (box->isChecked()) QTest::mouseClick(box, Qt::LeftButton);
    }
    if (!program->form.chkUpdateFirmware->isChecked()) QTest::mouseClick(program->form.chkUpdateFirmware, Qt::LeftButton);
    const std::string firmwareAlone = program->Update([](QWidget* modal) {
      auto* dialog = dynamic_cast<TSubIDDialog*>(modal);
      QVERIFY(dialog != nullptr);
      dialog->findChild<QRadioButton*>("rbCII_STD_OEM")->click();
      dialog->Button1->click();
    });
    QCOMPARE(QString::fromStdString(firmwareAlone).left(25), QString("Update successfully ended"));

    // Unplug, replug, restart: the board is listed with its ident; the update again.
    program.reset();
    rig.Bus.PowerCycle(rig.Bus.Boards()[0]->Name());
    program = std::make_unique<TProgram>(rig.Platform);
    QCOMPARE(program->form.RadioButtons[0]->text(), QString("Velmarin        [2007-Q4C-1034-4-0731]"));
    QCOMPARE(QString::fromStdString(program->Update()).left(25), QString("Update successfully ended"));
    program.reset();
    rig.Bus.PowerCycle(rig.Bus.Boards()[0]->Name());

    // The same board never interrupted, updated with the same steps.
    test::TSimRig reference;
    sim::PlugBoardSet(reference.Bus, *sim::FindBoardSet("standard-cii"));
    QCOMPARE(QString::fromStdString(TProgram(reference.Platform).Update()).left(25),
             QString("Update successfully ended"));
    reference.Bus.PowerCycle(reference.Bus.Boards()[0]->Name());
    sim::TVirtualBoard& recovered = *rig.Bus.Boards()[0];
    sim::TVirtualBoard& uninterrupted = *reference.Bus.Boards()[0];
    QVERIFY(recovered.Eeprom.Bytes() == uninterrupted.Eeprom.Bytes());
    QVERIFY(recovered.Epcs.Memory(rig.Clock.NowNs()) == uninterrupted.Epcs.Memory(reference.Clock.NowNs()));
    QCOMPARE(recovered.Code, sim::TCodeKind::Firmware);
  }

  // During the start-up scan the window is painted but takes no command: Update,
  // Enter, Info and Quit do nothing; a close takes effect when the scan ends,
  // and the program can end.
  void inputDuringTheScanStartsNoBoardWork() {
    PumpedRig r("two");
    const auto eeprom0 = r.Bus.Boards()[0]->Eeprom.Bytes();
    const auto eeprom1 = r.Bus.Boards()[1]->Eeprom.Bytes();
    test::TModalAnswerer user;  // would answer a warning or the info dialog, were one shown
    user.Then(QMessageBox::Ok);
    r.User = PressEverything;
    TForm1 form(r.Link, r.setup);
    r.User = nullptr;
    QVERIFY(r.Pumps > 0);
    QCOMPARE(user.Pending(), std::size_t{1});  // no dialog came up
    const QStringList log = form.Memo1->toPlainText().split('\n');
    QCOMPARE(log, QStringList({"Found board 0...", "Found board 1...", "Board 2 not present", "Board 3 not present"}));
    QVERIFY(form.Button1->isEnabled());
    QCOMPARE(r.Bus.Boards()[0]->Code, sim::TCodeKind::Firmware);  // no loader
    QVERIFY(r.Bus.Boards()[0]->Eeprom.Bytes() == eeprom0);
    QVERIFY(r.Bus.Boards()[1]->Eeprom.Bytes() == eeprom1);
    // The close asked for during the scan comes now.
    QTRY_VERIFY(!form.isVisible());
  }

  // A board clicked during the scan is not taken: the board choice takes no
  // input then, and afterwards the checked board is one the scan found, so
  // Update updates it and the window stays usable.
  void aBoardClickedDuringTheScanIsNotTaken() {
    PumpedRig r("two");
    r.User = [](TForm1& form) {
      QTest::mouseClick(form.RadioButtons[2], Qt::LeftButton, {}, QPoint(5, 8));
    };
    TForm1 form(r.Link, r.setup);
    r.User = nullptr;
    QVERIFY(r.Pumps > 0);
    QVERIFY(form.RadioButtons[0]->isChecked());
    QVERIFY(!form.RadioButtons[1]->isChecked() && !form.RadioButtons[2]->isChecked());
    QCOMPARE(form.StatusBar1->PanelText(0), QString("Board: 0"));
    QVERIFY(form.RadioButtons[0]->isEnabled() && form.RadioButtons[1]->isEnabled());
    QVERIFY(!form.RadioButtons[2]->isEnabled() && !form.RadioButtons[3]->isEnabled());
    // The board choice answers again once the scan is over.
    QTest::mouseClick(form.RadioButtons[1], Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(form.RadioButtons[1]->isChecked());
    QCOMPARE(form.StatusBar1->PanelText(0), QString("Board: 1"));
    test::TModalAnswerer user;
    user.Then(QMessageBox::Ok);
    user.Then(QMessageBox::Ok);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(user.Texts.back()), QString(kSuccessText).replace("\r\n", "\n"));
    QVERIFY(form.Memo1->toPlainText().split('\n').contains("   Opening board 1"));
  }

  // During the 3 s after the loader the window keeps painting; Update, Enter,
  // another board and closing start, retarget or end nothing. The board chosen
  // when Update was pressed is the one written; the other stays as it was.
  void inputDuringTheWaitAfterTheLoaderChangesNothing() {
    PumpedRig r("two");
    TForm1 form(r.Link, r.setup);
    sim::TVirtualBoard& chosen = *r.Bus.Boards()[0];
    sim::TVirtualBoard& other = *r.Bus.Boards()[1];
    const auto otherEeprom = other.Eeprom.Bytes();
    int pressed = 0;
    r.User = [&](TForm1& shown) {
      if (!shown.Memo1->toPlainText().contains("   ...finished with")) return;
      if (shown.Memo1->toPlainText().contains("*** Update")) return;
      ++pressed;
      PressEverything(shown);
    };
    test::TModalAnswerer user;
    user.Then(QMessageBox::Ok);  // the warning
    QString statusDuringRun;
    user.Then([&](QWidget* modal) {  // the closing message
      statusDuringRun = form.StatusBar1->PanelText(0);
      static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    r.User = nullptr;
    QVERIFY(pressed > 0);
    QCOMPARE(user.Pending(), std::size_t{0});
    QCOMPARE(QString::fromStdString(user.Texts.back()).left(25), QString("Update successfully ended"));
    const QStringList log = form.Memo1->toPlainText().split('\n');
    QCOMPARE(log.count("   Opening board 0"), 1);
    QVERIFY(!log.contains("   Opening board 1"));
    QCOMPARE(log.count("*** Update RPD ***"), 1);
    QVERIFY(log.contains("The update is still running: the window can be closed when it has ended."));
    QCOMPARE(chosen.Epcs.BulkErases, 1u);
    QCOMPARE(other.Epcs.BulkErases, 0u);
    QVERIFY(other.Eeprom.Bytes() == otherEeprom);
    QCOMPARE(other.Code, sim::TCodeKind::Firmware);
    QVERIFY(form.isVisible());
    QCOMPARE(statusDuringRun, QString("Board: 0"));
  }

  void servicePanelButtonsActOnTheRunsBoard() {
    RunRig r("standard-ci");
    auto* button = r.form->findChild<QPushButton*>("btnSetFrontendRevision13");
    QVERIFY(button != nullptr);
    QVERIFY(!button->isVisible());
    button->click();
    QCOMPARE(r.Log().mid(r.Log().size() - 2), QStringList({"*** Set Frontend Rev. 1.3 ***", "*** Finished ***"}));
    const auto& eeprom = r.rig.Bus.Boards()[0]->Eeprom.Bytes();
    QCOMPARE(int{eeprom[0x1000 + 167 + 1]}, 0x78);
    QCOMPARE(int{eeprom[0x1000 + 167 + 4]}, 0x01);
    r.form->cbbDACType->setCurrentText("PCM1798");
    r.form->findChild<QPushButton*>("btnSetDACType")->click();
    QCOMPARE(r.Log().mid(r.Log().size() - 2), QStringList({"*** Set DAC PCM1798 ***", "*** Finished ***"}));
    QCOMPARE(int{eeprom[0x1000 + 359]}, int{'P'});
  }
};

}  // namespace velmarin

QTEST_MAIN(velmarin::UpdateRunTest)
#include "update_run_test.moc"
