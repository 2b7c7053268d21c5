#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "link/board_link.h"
#include "sim/board_sets.h"
#include "support/modal_answerer.h"
#include "support/sim_rig.h"
#include "ui/main_form.h"
#include "ui/unknown_sub_id.h"
#include "ui/update_sequence.h"

namespace velmarin {

struct NoSetup final : TDeviceSetupLibrary {
  bool Load() override { return true; }
  void Release() override {}
  const std::string& LoadProblem() const override { return none; }
  std::string none;
};

// The real window on virtual boards; dialogs are answered by a test user.
struct RunRig {
  test::TSimRig rig;
  NoSetup setup;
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
    QCOMPARE(QString::fromStdString(user.Texts.back()), QString("During the update process an error has occured!"));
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
