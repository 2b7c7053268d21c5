// The window on an emulated USB bus, through libusb as on a machine with
// boards: the program's own start (no virtual boards), its board watch and
// its window, driven as a user drives it. The test runs as the command of
// velmarin-usb-emulator (see on_emulated_bus.sh) and plugs boards in and out
// by writing the emulator's lines ("plug 1-2") into the pipe that is the
// emulator's standard input, named by VELMARIN_PLUGGING.
//
// The bus: two Standard boards (third and first generation) at 1-1 and 1-2,
// the one at 1-2 pulled out at the start.
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTest>
#include <QTextBlock>
#include <fstream>
#include <memory>

#include "run/board_changes.h"
#include "program/program_context.h"
#include "program/program_options.h"
#include "platform/power/sleep_inhibitor.h"
#include "support/rigs/awake_anyway.h"
#include "support/rigs/modal_answerer.h"
#include "ui/main_form.h"
#include "ui/dialogs/unknown_sub_id.h"

namespace velmarin {
namespace {

using test::OpenAwakeAnyway;

// A line to the emulator: it plugs or pulls the board at once.
void ToTheBus(const std::string& line) {
  const QByteArray pipe = qgetenv("VELMARIN_PLUGGING");
  QVERIFY2(!pipe.isEmpty(), "run on the emulated bus by on_emulated_bus.sh");
  std::ofstream(pipe.toStdString(), std::ios::app) << line << "\n" << std::flush;
}

// The window as the program makes it on the machine's boards, following them.
struct TWindowOnTheBus {
  TProgramOptions Options = ParseProgramOptions({});
  TProgramContext Context{Options, OpenAwakeAnyway};
  std::unique_ptr<TBoardChanges> Changes;
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TSubIDDialog> SubId;
  std::function<void()> AtPump;

  TWindowOnTheBus() {
    Context.SetEventPump([this] {
      QApplication::processEvents();
      if (AtPump) AtPump();
    });
    Changes = Context.WatchBoards();
    Form = std::make_unique<TForm1>(Context.Link(), Context);
    SubId = std::make_unique<TSubIDDialog>(Form.get());
    Form->SubIdDialog = SubId.get();
    Form->FollowBoards(*Changes);
    // When each line came into the log: the scan after a change holds the
    // window's events until it has ended, so the test cannot see the line
    // the moment it comes.
    Since.start();
    QObject::connect(Form->Memo1, &QPlainTextEdit::textChanged, [this] {
      const QString line = Form->Memo1->document()->lastBlock().text();
      if (!LoggedAt.contains(line)) LoggedAt.insert(line, Since.elapsed());
    });
  }
  // Milliseconds from `from` (a reading of Since) to the line in the log.
  qint64 LoggedAfter(const QString& line, qint64 from) const { return LoggedAt.value(line, -1) - from; }
  QElapsedTimer Since;
  QHash<QString, qint64> LoggedAt;
  QStringList Log() const { return Form->Memo1->toPlainText().split('\n'); }
  bool Listed(int n) const { return Form->RadioButtons[static_cast<std::size_t>(n)]->isEnabled(); }
  QString Caption(int n) const { return Form->RadioButtons[static_cast<std::size_t>(n)]->text(); }
};

}  // namespace

class BoardPluggingUsbTest : public QObject {
  Q_OBJECT

 private slots:
  // Plugged in while nothing runs: logged, then the start-up scan again,
  // with its lines, and the board listed. Pulled out: logged and gone.
  void aBoardPluggedInAndPulledOutWhileIdleIsListedAndGoes() {
    TWindowOnTheBus w;
    QCOMPARE(w.Log(), QStringList({"Found board 0...", "Board 1 not present", "Board 2 not present",
                                   "Board 3 not present"}));
    QVERIFY(w.Listed(0) && !w.Listed(1));

    qint64 sent = w.Since.elapsed();
    ToTheBus("plug 1-2");
    // The bound is for a window that never follows, not a measure of speed
    // (the times are said: the scan on the emulated bus takes seconds).
    QTRY_VERIFY_WITH_TIMEOUT(w.Listed(1), 60000);
    qInfo("plugged-in board logged after %lld ms, listed after %lld ms",
          static_cast<long long>(w.LoggedAfter("Board plugged in at 1-2", sent)),
          static_cast<long long>(w.Since.elapsed() - sent));
    QVERIFY(w.Caption(1).startsWith("Velmarin "));
    QStringList log = w.Log();
    const qsizetype plugged = log.indexOf("Board plugged in at 1-2");
    QCOMPARE(plugged, qsizetype{4});
    QCOMPARE(log.mid(plugged + 1),
             QStringList({"Found board 0...", "Found board 1...", "Board 2 not present", "Board 3 not present"}));

    sent = w.Since.elapsed();
    ToTheBus("unplug 1-2");
    QTRY_VERIFY_WITH_TIMEOUT(!w.Listed(1), 60000);
    qInfo("pulled-out board logged after %lld ms, gone from the list after %lld ms",
          static_cast<long long>(w.LoggedAfter("Board removed from 1-2", sent)),
          static_cast<long long>(w.Since.elapsed() - sent));
    QCOMPARE(w.Caption(1), QString("Board not found"));
    log = w.Log();
    const qsizetype removed = log.indexOf("Board removed from 1-2");
    QCOMPARE(removed, plugged + 5);
    QCOMPARE(log.mid(removed + 1),
             QStringList({"Found board 0...", "Board 1 not present", "Board 2 not present", "Board 3 not present"}));
    QVERIFY(w.Listed(0));
    QCOMPARE(w.Form->CheckedBoard(), 0);
  }

  // A board plugged in while a run writes board 0 is left alone and listed
  // when the run has ended; the run ends well. Board 0 leaves the bus and
  // comes back after its loader (a watch of the test's own sees it go), and
  // that is no change the window logs.
  void aBoardPluggedInDuringARunIsListedWhenTheRunEnds() {
    TWindowOnTheBus w;
    QVERIFY(w.Listed(0) && !w.Listed(1));
    const std::unique_ptr<TBoardChanges> witness = w.Context.WatchBoards();
    QStringList seenByWitness;
    bool plugged = false;
    const auto look = [&] {
      for (const TBoardChange& change : witness->Take()) {
        seenByWitness << QString::fromStdString((change.Arrived ? "+" : "-") + change.Place);
      }
      return true;
    };
    w.AtPump = [&] {
      look();
      if (plugged || !w.Form->Memo1->toPlainText().contains("   ...finished with")) return;
      plugged = true;
      ToTheBus("plug 1-2");  // while the run waits for board 0's loader
    };
    w.Form->chkUpdateFlashData->setChecked(false);
    w.Form->CheckBox1->setChecked(false);
    w.Form->chkUpdateFirmware->setChecked(false);
    w.Form->CheckBox2->setChecked(true);

    test::TModalAnswerer user;
    user.Then(QMessageBox::Ok);  // the warning
    bool listedDuringRun = true;
    QStringList logDuringRun;
    user.Then([&](QWidget* modal) {  // the closing message
      // Under the message the run still holds the boards: the new board
      // waits, however long the window looks.
      QTRY_VERIFY_WITH_TIMEOUT(look() && seenByWitness.contains("+1-2"), 60000);
      QTest::qWait(5 * TForm1::kBoardLookMs);
      listedDuringRun = w.Listed(1);
      logDuringRun = w.Log();
      static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(w.Form->Button1, Qt::LeftButton);
    QCOMPARE(user.Pending(), std::size_t{0});
    QVERIFY(plugged);
    QCOMPARE(QString::fromStdString(user.Texts.back()).left(25), QString("Update successfully ended"));
    QVERIFY(!listedDuringRun);
    QVERIFY(!logDuringRun.filter("Board plugged in").size() && !logDuringRun.filter("Board removed").size());

    QTRY_VERIFY_WITH_TIMEOUT(w.Listed(1), 60000);
    const QStringList log = w.Log();
    const qsizetype finished = log.indexOf("*** Finished ***");
    QVERIFY(finished > 0);
    QCOMPARE(log.mid(finished + 1), QStringList({"Board plugged in at 1-2", "Found board 0...", "Found board 1...",
                                                 "Board 2 not present", "Board 3 not present"}));
    QCOMPARE(log.filter("Board plugged in").size() + log.filter("Board removed").size(), qsizetype{1});
    QCOMPARE(log.count("   Opening board 0"), qsizetype{1});
    QVERIFY(!log.join('\n').contains("Opening board 1"));
    // Board 0 did go away and come back during its run.
    QVERIFY2(seenByWitness.contains("-1-1"), qPrintable(seenByWitness.join(' ')));
    QVERIFY2(seenByWitness.lastIndexOf("+1-1") > seenByWitness.indexOf("-1-1"), qPrintable(seenByWitness.join(' ')));
  }
};

}  // namespace velmarin

QTEST_MAIN(velmarin::BoardPluggingUsbTest)
#include "board_plugging_usb_test.moc"
