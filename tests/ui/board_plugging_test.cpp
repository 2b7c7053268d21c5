// The window's board list follows boards plugged in and pulled out: at once
// while nothing runs, after the run while one does, and the checked board
// stays the checked one while it is there.
#include <QApplication>
#include <QTest>
#include <memory>

#include "run/board_changes.h"
#include "sim/sets/board_profile.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/modal_answerer.h"
#include "support/rigs/pumped_rig.h"
#include "support/rigs/ready_setup.h"
#include "ui/main_form.h"
#include "ui/dialogs/unknown_sub_id.h"

namespace velmarin {

// Virtual boards whose waits run the window's events, as in the program, and
// the window following them.
struct PluggingRig : test::TPumpedRig {
  test::TReadySetup setup;
  std::unique_ptr<TBoardChanges> changes;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TSubIDDialog> subId;
  std::function<void()> AtPump;

  explicit PluggingRig(int boards) {
    for (int n = 0; n < boards; ++n) AddBoard();
    Pumped.SetPump([this] {
      QApplication::processEvents();
      if (AtPump) AtPump();
    });
    changes = std::make_unique<TBoardChanges>(Platform.Devices);
    form = std::make_unique<TForm1>(Link, setup);
    subId = std::make_unique<TSubIDDialog>(form.get());
    form->SubIdDialog = subId.get();
    form->FollowBoards(*changes);
  }
  // A second-generation Standard board at the next place (1-1, 1-2, ...).
  void AddBoard() {
    const sim::TBoardProfile& profile = *sim::FindProfile("standard-cii");
    sim::TVirtualBoardSpec spec;
    spec.Name = sim::BoardInstanceName(Bus.Boards().size());
    spec.FirmwareVersion = profile.FirmwareVersion;
    sim::ApplyProfile(Bus.AddBoard(spec), profile);
  }
  QStringList Log() const { return form->Memo1->toPlainText().split('\n'); }
  QString Caption(int n) const { return form->RadioButtons[static_cast<std::size_t>(n)]->text(); }
  bool Listed(int n) const { return form->RadioButtons[static_cast<std::size_t>(n)]->isEnabled(); }
};

class BoardPluggingTest : public QObject {
  Q_OBJECT

 private slots:
  void aBoardPluggedInAndPulledOutWhileIdleIsListedAndGoes() {
    PluggingRig r(2);
    QVERIFY(!r.Listed(2));
    r.AddBoard();  // at 1-3
    QTRY_VERIFY_WITH_TIMEOUT(r.Listed(2), 30000);
    QVERIFY(r.Caption(2).startsWith("Velmarin        ["));
    QStringList log = r.Log();
    const qsizetype plugged = log.indexOf("Board plugged in at 1-3");
    QVERIFY(plugged > 0);
    // The same scan as at start follows, with its lines.
    QCOMPARE(log.mid(plugged + 1, 4),
             QStringList({"Found board 0...", "Found board 1...", "Found board 2...", "Board 3 not present"}));
    QVERIFY(r.form->Button1->isEnabled() && r.form->Button2->isEnabled() && r.form->Button3->isEnabled());

    r.Bus.Unplug("1-2");
    QTRY_VERIFY_WITH_TIMEOUT(!r.Listed(2), 30000);
    QCOMPARE(r.Caption(2), QString("Board not found"));
    QVERIFY(r.Listed(1));  // the board from 1-3 is board 1 now
    log = r.Log();
    QVERIFY(log.contains("Board removed from 1-2"));
    QCOMPARE(log.count("Board removed from 1-2") + log.count("Board plugged in at 1-3"), 2);
    // Watching and the scans left no board open.
    for (sim::TVirtualBoard* board : r.Bus.Boards()) QCOMPARE(board->OpenHandle, kNoDevice);
  }

  // The checked board stays checked while it is there, under whatever index
  // the list gives it; once it is gone, the first button is checked, as at
  // start.
  void theCheckedBoardFollowsItsPlace() {
    struct {
      const char* pulled;
      int checkedAfter;
    } const cases[] = {{"1-1", 1}, {"1-2", 1}, {"1-3", 0}, {"1-4", 2}};
    for (const auto& c : cases) {
      PluggingRig r(4);
      r.form->RadioButtons[2]->click();  // board 2, at 1-3
      QCOMPARE(r.form->StatusBar1->PanelText(0), QString("Board: 2"));
      r.Bus.Unplug(c.pulled);
      QTRY_VERIFY_WITH_TIMEOUT(r.Log().contains(QString("Board removed from ") + c.pulled), 30000);
      QVERIFY2(r.form->RadioButtons[static_cast<std::size_t>(c.checkedAfter)]->isChecked(), c.pulled);
      QCOMPARE(r.form->StatusBar1->PanelText(0), QString("Board: %1").arg(c.checkedAfter));
      QCOMPARE(r.form->CheckedBoard(), c.checkedAfter);
    }
  }

  // A board plugged in while a run works is listed when the run has ended;
  // the run goes on on its own board, which going away and coming back after
  // its loader is no change at all.
  void aBoardPluggedInDuringARunIsListedWhenTheRunEnds() {
    PluggingRig r(1);
    const auto stranger = std::make_shared<bool>(false);
    r.AtPump = [&r, stranger] {
      if (*stranger || !r.form->Memo1->toPlainText().contains("*** Update RPD ***")) return;
      *stranger = true;
      r.AddBoard();  // at 1-2, while the RPD step writes board 0
    };
    test::TModalAnswerer user;
    user.Then(QMessageBox::Ok);  // the warning
    bool listedDuringRun = true;
    QStringList logDuringRun;
    user.Then([&](QWidget* modal) {  // the closing message
      // Let the window's look come round a few times under the message.
      QTest::qWait(3 * TForm1::kBoardLookMs);
      listedDuringRun = r.Listed(1);
      logDuringRun = r.Log();
      static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(r.form->Button1, Qt::LeftButton);
    QCOMPARE(user.Pending(), std::size_t{0});
    QVERIFY(*stranger);
    QCOMPARE(QString::fromStdString(user.Texts.back()).left(25), QString("Update successfully ended"));
    QVERIFY(!listedDuringRun);
    QVERIFY(!logDuringRun.contains("Board plugged in at 1-2"));
    QVERIFY(r.Listed(1));
    const QStringList log = r.Log();
    QVERIFY(log.indexOf("Board plugged in at 1-2") > log.indexOf("*** Finished ***"));
    QVERIFY(!log.contains("Board removed from 1-1"));
    QVERIFY(!log.contains("Board plugged in at 1-1"));
    // The new board was not touched by the run: its loader never came.
    QCOMPARE(r.Bus.Boards()[1]->Epcs.BulkErases, 0u);
    QCOMPARE(r.Bus.Boards()[0]->Epcs.BulkErases, 1u);
  }
};

}  // namespace velmarin

QTEST_MAIN(velmarin::BoardPluggingTest)
#include "board_plugging_test.moc"
