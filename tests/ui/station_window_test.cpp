// The station's window as an operator sees it, told a station's story by
// its events: each tile's words and colour as boards come, pass and go, the
// counts, the passes newest first with their logs, Stop and a close in the
// middle of a pass, and the keyboard alone.
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>
#include <cstdlib>

#include "support/rigs/modal_answerer.h"
#include "ui/bundled_fonts.h"
#include "ui/gauge.h"
#include "ui/station_window.h"

namespace velmarin {
namespace {

namespace ev = station_event;

const char* const kIdent = "2013-Q4C-1034-6-1402";

ev::TPassEnded Ended(const std::string& place, TPassResult result, TFailureReason reason = {},
                     std::vector<std::string> lines = {}) {
  ev::TPassEnded ended;
  ended.Place = place;
  ended.Ident = kIdent;
  ended.SerialNumber = "1402";
  ended.Result = result;
  ended.Reason = std::move(reason);
  ended.Lines = std::move(lines);
  ended.BeganMs = 1000;
  ended.AtMs = 66000;
  ended.EndedUtc = "2024-05-02T10:11:12Z";
  return ended;
}

// What a tile shows, in words.
struct TShown {
  std::string Board, Step, Time, State, Detail;
  bool Gauge;
  int Percent;
};

TShown ShownAt(const TStationWindow& window, const std::string& place) {
  const TStationWindow::TTile* tile = window.Tile(place);
  if (tile == nullptr) return {"(no tile)", "", "", "", "", false, 0};
  return {tile->Board->text().toStdString(), tile->Step->text().toStdString(), tile->Time->text().toStdString(),
          tile->State->text().toStdString(), tile->Detail->text().toStdString(), tile->Gauge->isVisibleTo(tile->Frame),
          tile->Gauge->Progress()};
}

// The colour a tile is drawn in, a little inside its corner.
QColor TileColour(const TStationWindow& window, const std::string& place) {
  const TStationWindow::TTile* tile = window.Tile(place);
  const QImage picture = tile->Frame->grab().toImage();
  return picture.pixelColor(picture.width() - 6, picture.height() / 2);
}

bool Near(const QColor& a, const char* hex) {
  const QColor b(hex);
  return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

class StationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // A story at two places: the tile follows each board from waiting to its
  // result, keeps the result while the board stays in, and waits again once
  // it is taken out; each state by its word and its colour.
  void eachTileShowsItsStateByWordAndColour() {
    TStationWindow window({{"1-1", "1-2"}, "flashdata,rpd", "Waiting for boards at 1-1, 1-2"});
    window.show();
    struct TTurn {
      TStationEvent Event;
      const char* Place;
      TShown Expected;
      const char* Colour;
    };
    const TFailureReason lost{TReasonCode::BoardLost, "the board was lost during the step"};
    const std::vector<TTurn> story = {
        {ev::TClock{500}, "1-1", {"no board", "", "", "waiting", "", false, 0}, "#e4e4e4"},
        {ev::TBoardPlugged{"1-1"}, "1-1", {"no board", "", "", "waiting", "", false, 0}, "#e4e4e4"},
        {ev::TPassStarted{"1-1", 1000}, "1-1", {"(no ident yet)", "starting", "0:00", "updating", "", true, 0}, "#1d5fb8"},
        {ev::TPassBegun{"1-1", kIdent, "1402"}, "1-1", {std::string(kIdent) + "  #1402", "starting", "0:00", "updating", "", true, 0}, "#1d5fb8"},
        {ev::TStepRunning{"1-1", "RPD", 45}, "1-1", {std::string(kIdent) + "  #1402", "RPD", "0:00", "updating", "", true, 45}, "#1d5fb8"},
        {ev::TClock{84000}, "1-1", {std::string(kIdent) + "  #1402", "RPD", "1:23", "updating", "", true, 45}, "#1d5fb8"},
        {Ended("1-1", TPassResult::UpToDate), "1-1", {std::string(kIdent) + "  #1402", "", "1:05", "updated", "up to date", false, 0}, "#1e7a36"},
        // Left in: its result stays as time goes on.
        {ev::TClock{200000}, "1-1", {std::string(kIdent) + "  #1402", "", "1:05", "updated", "up to date", false, 0}, "#1e7a36"},
        {ev::TBoardTakenOut{"1-1"}, "1-1", {"no board", "", "", "waiting", "", false, 0}, "#e4e4e4"},
        {ev::TBoardPlugged{"1-2"}, "1-2", {"no board", "", "", "waiting", "", false, 0}, "#e4e4e4"},
        {ev::TPassStarted{"1-2", 1000}, "1-2", {"(no ident yet)", "starting", "3:19", "updating", "", true, 0}, "#1d5fb8"},
        {Ended("1-2", TPassResult::Failed, lost), "1-2", {std::string(kIdent) + "  #1402", "", "1:05", "failed", lost.Sentence, false, 0}, "#b3221b"},
        {ev::TPassStarted{"1-2", 1000}, "1-2", {"(no ident yet)", "starting", "3:19", "updating", "", true, 0}, "#1d5fb8"},
        {Ended("1-2", TPassResult::Updated), "1-2", {std::string(kIdent) + "  #1402", "", "1:05", "updated", "", false, 0}, "#1e7a36"},
        // Pulled out during its pass: the place waits once the pass ends.
        {ev::TPassStarted{"1-2", 1000}, "1-2", {"(no ident yet)", "starting", "3:19", "updating", "", true, 0}, "#1d5fb8"},
        {ev::TBoardTakenOut{"1-2"}, "1-2", {"(no ident yet)", "starting", "3:19", "updating", "", true, 0}, "#1d5fb8"},
        {Ended("1-2", TPassResult::Failed, lost), "1-2", {"no board", "", "", "waiting", "", false, 0}, "#e4e4e4"},
        // Pulled out in the middle of its pass, as the station tells it (once
        // the pass has ended): the failure and its reason stay on show until
        // the next board's pass begins.
        {ev::TBoardPlugged{"1-2"}, "1-2", {"no board", "", "", "waiting", "", false, 0}, "#e4e4e4"},
        {ev::TPassStarted{"1-2", 1000}, "1-2", {"(no ident yet)", "starting", "3:19", "updating", "", true, 0}, "#1d5fb8"},
        {Ended("1-2", TPassResult::Failed, lost), "1-2", {std::string(kIdent) + "  #1402", "", "1:05", "failed", lost.Sentence, false, 0}, "#b3221b"},
        {ev::TBoardTakenOut{"1-2", true}, "1-2", {std::string(kIdent) + "  #1402", "", "1:05", "failed", lost.Sentence, false, 0}, "#b3221b"},
        {ev::TClock{300000}, "1-2", {std::string(kIdent) + "  #1402", "", "1:05", "failed", lost.Sentence, false, 0}, "#b3221b"},
        {ev::TBoardPlugged{"1-2"}, "1-2", {std::string(kIdent) + "  #1402", "", "1:05", "failed", lost.Sentence, false, 0}, "#b3221b"},
        {ev::TPassStarted{"1-2", 300000}, "1-2", {"(no ident yet)", "starting", "0:00", "updating", "", true, 0}, "#1d5fb8"},
    };
    for (std::size_t n = 0; n < story.size(); ++n) {
      const TTurn& turn = story[n];
      window.Show(turn.Event);
      const TShown shown = ShownAt(window, turn.Place);
      const std::string at = "turn " + std::to_string(n) + " at " + turn.Place + ": ";
      QCOMPARE(QString::fromStdString(at + shown.Board), QString::fromStdString(at + turn.Expected.Board));
      QCOMPARE(QString::fromStdString(at + shown.Step), QString::fromStdString(at + turn.Expected.Step));
      QCOMPARE(QString::fromStdString(at + shown.Time), QString::fromStdString(at + turn.Expected.Time));
      QCOMPARE(QString::fromStdString(at + shown.State), QString::fromStdString(at + turn.Expected.State));
      QCOMPARE(QString::fromStdString(at + shown.Detail), QString::fromStdString(at + turn.Expected.Detail));
      QVERIFY2(shown.Gauge == turn.Expected.Gauge, (at + "gauge").c_str());
      if (shown.Gauge) QCOMPARE(shown.Percent, turn.Expected.Percent);
      QVERIFY2(Near(TileColour(window, turn.Place), turn.Colour),
               (at + "drawn in " + TileColour(window, turn.Place).name().toStdString() + ", not " + turn.Colour).c_str());
      // A screen reader hears the place and the state word first.
      QCOMPARE(window.Tile(turn.Place)->Frame->accessibleName().toStdString(),
               std::string(turn.Place) + ": " + turn.Expected.State);
      QVERIFY(window.Tile(turn.Place)->Frame->accessibleDescription().contains(
          QString::fromStdString(turn.Expected.Board)));
    }
  }

  // Places not given are shown as boards come to them, in that order.
  void withoutPlacesATileComesForEachPlaceSeen() {
    TStationWindow window({{}, "flashdata", "Waiting for boards"});
    window.show();
    QVERIFY(window.Tile("1-3") == nullptr);
    for (const char* place : {"1-3", "1-1"}) {
      window.Show(ev::TPlaceServed{place});
      window.Show(ev::TBoardPlugged{place});
    }
    QVERIFY(window.Tile("1-3") != nullptr && window.Tile("1-1") != nullptr);
    QVERIFY(window.Tile("1-3")->Frame->x() < window.Tile("1-1")->Frame->x() ||
            window.Tile("1-3")->Frame->y() < window.Tile("1-1")->Frame->y());
  }

  // The place and the state read from two metres: at least 24 pixels at
  // 100 %, drawn whole; the counts in the header follow the passes.
  void placeAndStateAreLargeAndWhole() {
    TStationWindow window({{"1-4.2", "1-3"}, "flashdata", ""});
    window.resize(1180, 760);
    window.show();
    window.Show(ev::TBoardPlugged{"1-3"});
    window.Show(ev::TPassStarted{"1-3", 0});
    window.Show(Ended("1-3", TPassResult::Failed, {TReasonCode::BoardLost, "the board was lost during the step"}));
    window.Show(ev::TCounts{0, 1});
    QCoreApplication::processEvents();
    for (const char* place : {"1-4.2", "1-3"}) {
      const TStationWindow::TTile* tile = window.Tile(place);
      for (const QLabel* label : {tile->Place, tile->State}) {
        QVERIFY2(QFontInfo(label->font()).pixelSize() >= 24, qPrintable(label->objectName()));
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->objectName()));
      }
    }
    QCOMPARE(window.Counts->text(), QString("Updated: 0    Failed: 1"));
    QVERIFY(window.StepsLine->text().contains("flashdata"));
  }

  // Opened as the program opens it, on whatever screen the test is given
  // (the placement tests' screens and scalings, with and without a taskbar,
  // on Linux and under wine): its frame wholly in the free area, centred on
  // it, with a whole tile in sight; where it is lower than its layout, the
  // layout scrolls.
  void opensWhollyInTheFreeAreaWithATileInSight() {
    TStationWindow window({{"1-1", "1-2", "1-3", "1-4"}, "flashdata,rpd", "Waiting for boards"});
    window.show();
    PlaceStationWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QString said = QString("station placement frame %1,%2 %3x%4 area %5,%6 %7x%8 scale %9")
                             .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                             .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                             .arg(window.devicePixelRatioF());
    qInfo("%s", qPrintable(said));
    QVERIFY2(area.contains(frame), qPrintable(said + ": not wholly in the free area"));
    const int dx = (frame.left() - area.left()) - (area.right() - frame.right());
    const int dy = (frame.top() - area.top()) - (area.bottom() - frame.bottom());
    QVERIFY2(std::abs(dx) <= 2 && std::abs(dy) <= 2, qPrintable(said + ": not centred"));
    const TStationWindow::TTile* tile = window.Tile("1-1");
    const QWidget* view = tile->Frame->parentWidget()->parentWidget();
    QVERIFY2(tile->Frame->height() <= view->height(),
             qPrintable(said + QString(": a tile %1 high in a pane %2 high").arg(tile->Frame->height()).arg(view->height())));
    const auto* whole = window.findChild<QScrollArea*>("StationPane");
    QVERIFY(whole != nullptr);
    const QSize layout = whole->widget()->minimumSizeHint();
    if (layout.height() > whole->viewport()->height()) {
      QVERIFY2(whole->verticalScrollBar()->maximum() >= layout.height() - whole->viewport()->height(),
               qPrintable(said + ": lower than its layout, and not scrolled"));
    }
  }

  // Where the tiles do not all fit in sight, a tile that fails is scrolled
  // into sight, its state and reason whole.
  void aTileThatFailsIsBroughtIntoSight() {
    TStationWindow window({{"1-1", "1-2", "1-3", "1-4", "1-5", "1-6"}, "flashdata", ""});
    window.resize(700, 480);
    window.show();
    QCoreApplication::processEvents();
    const TFailureReason lost{TReasonCode::BoardLost, "the board was lost during the step"};
    for (const char* place : {"1-6", "1-1"}) {
      window.Show(ev::TBoardPlugged{place});
      window.Show(ev::TPassStarted{place, 0});
      window.Show(Ended(place, TPassResult::Failed, lost));
      QCoreApplication::processEvents();
      const TStationWindow::TTile* tile = window.Tile(place);
      const QWidget* view = tile->Frame->parentWidget()->parentWidget();
      for (const QLabel* label : {tile->State, tile->Detail}) {
        const QRect seen(label->mapTo(view, QPoint(0, 0)), label->size());
        QVERIFY2(view->rect().contains(seen),
                 qPrintable(QString("%1 at %2,%3 %4x%5, out of the tiles' %6x%7")
                                .arg(label->objectName())
                                .arg(seen.x())
                                .arg(seen.y())
                                .arg(seen.width())
                                .arg(seen.height())
                                .arg(view->width())
                                .arg(view->height())));
      }
    }
  }

  // The passes, newest first; Enter (or a double-click) on one shows its
  // log lines.
  void historyIsNewestFirstAndShowsAPassLog() {
    TStationWindow window({{"1-1", "1-2"}, "flashdata", ""});
    window.show();
    window.Show(ev::TBoardPlugged{"1-1"});
    window.Show(ev::TPassStarted{"1-1", 0});
    window.Show(Ended("1-1", TPassResult::Updated, {}, {"*** Update Flashdata ***", "Update successfully ended"}));
    window.Show(ev::TBoardPlugged{"1-2"});
    window.Show(ev::TPassStarted{"1-2", 0});
    window.Show(Ended("1-2", TPassResult::Failed, {TReasonCode::BoardLost, "the board was lost during the step"},
                      {"*** Update Flashdata ***", "   the board was lost during the step"}));
    QCOMPARE(window.History->topLevelItemCount(), 2);
    const QTreeWidgetItem* newest = window.History->topLevelItem(0);
    QCOMPARE(newest->text(1), QString("1-2"));
    QCOMPARE(newest->text(2), QString("1402"));
    QCOMPARE(newest->text(3), QString("failed"));
    QCOMPARE(newest->text(4), QString("the board was lost during the step"));
    QCOMPARE(window.History->topLevelItem(1)->text(3), QString("updated"));
    QVERIFY(!newest->text(0).isEmpty());
    // With the keyboard alone: to the list, down to the older pass, Enter.
    window.activateWindow();
    window.History->setFocus();
    window.History->setCurrentItem(window.History->topLevelItem(0));
    QTest::keyClick(window.History, Qt::Key_Down);
    QTest::keyClick(window.History, Qt::Key_Return);
    QVERIFY(window.PassLog != nullptr);
    const auto* lines = window.PassLog->findChild<QPlainTextEdit*>("PassLogLines");
    QCOMPARE(lines->toPlainText(), QString("*** Update Flashdata ***\nUpdate successfully ended"));
  }

  // Stop asks the station to stop, once; the window closes only when the
  // station has ended. A close while passes run asks first: kept running,
  // nothing happens; agreed to, it is Stop. A close with no pass running is
  // Stop without a question.
  void stopAndACloseMidPassEndTheStationAsCtrlCDoes() {
    for (const bool busy : {true, false}) {
      TStationWindow window({{"1-1"}, "flashdata", ""});
      int stops = 0;
      window.RequestStop = [&] { ++stops; };
      window.show();
      if (busy) {
        window.Show(ev::TBoardPlugged{"1-1"});
        window.Show(ev::TPassStarted{"1-1", 0});
      }
      test::TModalAnswerer answerer;
      std::vector<std::string> buttons;
      const auto press = [&](const char* caption) {
        answerer.Then([&buttons, caption](QWidget* modal) {
          for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            buttons.push_back(button->text().toStdString());
            if (button->text() == caption) button->click();
          }
        });
      };
      if (busy) {
        press("Keep it running");
        window.close();
        QCOMPARE(stops, 0);
        QVERIFY(window.isVisible());
        QCOMPARE(answerer.Texts.size(), std::size_t{1});
        QVERIFY(answerer.Texts[0].find("at 1-1") != std::string::npos);
        press("Stop the station");
      }
      window.close();
      QCOMPARE(stops, 1);
      QCOMPARE(answerer.Texts.size(), std::size_t{busy ? 2u : 0u});
      QVERIFY2(window.isVisible(), "closed before the station ended");
      QVERIFY(!window.StopButton->isEnabled());
      // Stop again, or another close: no second request, no question.
      window.StopButton->click();
      window.close();
      QCOMPARE(stops, 1);
      window.Show(ev::TStopping{});
      if (busy) window.Show(Ended("1-1", TPassResult::Updated));
      QVERIFY(window.isVisible());
      window.StationEnded();
      QVERIFY(!window.isVisible());
    }
  }

  // The close question follows what runs while it is up: it names the
  // places still being updated, and once none is (its passes ended, or a
  // stop began elsewhere) it goes away and the window stops as asked.
  void theCloseQuestionFollowsThePassesWhileItIsUp() {
    struct TCase {
      const char* Name;
      bool ByStop;  // a stop begins under the question (Ctrl-C), else the passes end
    } const cases[] = {{"passes end", false}, {"a stop begins", true}};
    for (const TCase& c : cases) {
      TStationWindow window({{"1-1", "1-2"}, "flashdata", ""});
      int stops = 0;
      window.RequestStop = [&] { ++stops; };
      window.show();
      for (const char* place : {"1-1", "1-2"}) {
        window.Show(ev::TBoardPlugged{place});
        window.Show(ev::TPassStarted{place, 0});
      }
      test::TModalAnswerer answerer;
      std::vector<std::string> seen;
      answerer.Then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        // While it is up, 1-2 ends (and with it, for one case, 1-1 or the stop).
        window.Show(Ended("1-2", TPassResult::Updated));
        seen.push_back(box->text().toStdString());
        if (c.ByStop) {
          window.Show(ev::TStopping{});
        } else {
          window.Show(Ended("1-1", TPassResult::Updated));
        }
      });
      window.close();
      QVERIFY2(QApplication::activeModalWidget() == nullptr, c.Name);
      QCOMPARE(seen.size(), std::size_t{1});
      QVERIFY2(seen[0].find("at 1-1.") != std::string::npos, seen[0].c_str());
      QVERIFY2(seen[0].find("1-2") == std::string::npos, seen[0].c_str());
      QCOMPARE(stops, 1);  // as Stop asks it; a stop asked again is the same stop
      window.StationEnded();
      QVERIFY(!window.isVisible());
    }
  }

  // The tile that has the keyboard's focus is seen to have it: its edge is
  // drawn in its text's colour, where another tile's edge is its background.
  void theFocusedTileIsSeenToHaveTheFocus() {
    TStationWindow window({{"1-1", "1-2"}, "flashdata", ""});
    window.show();
    QApplication::setActiveWindow(&window);
    const auto edge = [&](const char* place) {
      const QImage picture = window.Tile(place)->Frame->grab().toImage();
      return picture.pixelColor(picture.width() - 2, picture.height() / 2);
    };
    window.Tile("1-1")->Frame->setFocus();
    QTRY_VERIFY(window.Tile("1-1")->Frame->hasFocus());
    QVERIFY2(edge("1-1") != TileColour(window, "1-1"), "the focused tile's edge is its background");
    QCOMPARE(edge("1-2"), TileColour(window, "1-2"));
    window.Tile("1-2")->Frame->setFocus();
    QTRY_VERIFY(window.Tile("1-2")->Frame->hasFocus());
    QVERIFY(edge("1-2") != TileColour(window, "1-2"));
    QCOMPARE(edge("1-1"), TileColour(window, "1-1"));
  }

  // What the station says beside its passes shows in the window too, the
  // latest three lines, where the terminal prints them above its table.
  void theStationsNoticesShowInTheWindow() {
    TStationWindow window({{"1-1"}, "flashdata", ""});
    window.show();
    QVERIFY(!window.Notices->isVisible());
    const std::string twice =
        "velmarin-update: serial 1402 is on two boards: at 1-1 and 1-5; the board at 1-5 is passed over";
    window.Show(ev::TNotice{twice});
    QVERIFY(window.Notices->isVisible());
    QCOMPARE(window.Notices->text().toStdString(), twice);
    for (const char* line : {"second", "third", "fourth"}) window.Show(ev::TNotice{line});
    QCOMPARE(window.Notices->text().toStdString(), std::string("second\nthird\nfourth"));
  }

  // Tab reaches Stop, every tile and the passes; Space presses Stop.
  void theKeyboardAloneReachesStopAndTheTiles() {
    TStationWindow window({{"1-1", "1-2"}, "flashdata", ""});
    int stops = 0;
    window.RequestStop = [&] { ++stops; };
    window.show();
    QApplication::setActiveWindow(&window);
    std::vector<QWidget*> reached;
    QWidget* focus = window.StopButton;
    focus->setFocus();
    for (int n = 0; n < 8; ++n) {
      reached.push_back(focus);
      focus = focus->nextInFocusChain();
      while (focus != nullptr && !(focus->focusPolicy() & Qt::TabFocus)) focus = focus->nextInFocusChain();
      if (focus == nullptr) break;
    }
    for (const char* place : {"1-1", "1-2"}) {
      QVERIFY2(std::find(reached.begin(), reached.end(), window.Tile(place)->Frame) != reached.end(), place);
    }
    QVERIFY(std::find(reached.begin(), reached.end(), window.History) != reached.end());
    window.StopButton->setFocus();
    QTest::keyClick(window.StopButton, Qt::Key_Space);
    QCOMPARE(stops, 1);
  }

  // Once the programs have made their faces known, the station's window and
  // a message box are drawn in the window's face, as the main window is
  // (the system's default face otherwise: a serif one under wine). Last, as
  // it changes the application's font.
  void stationWindowAndMessageBoxesAreDrawnInTheWindowsFace() {
    LoadBundledFonts();
    TStationWindow window({{"1-1"}, "flashdata", ""});
    window.show();
    QCoreApplication::processEvents();
    QCOMPARE(QFontInfo(window.font()).family(), QString("Liberation Sans"));
    QCOMPARE(QFontInfo(window.Tile("1-1")->State->font()).family(), QString("Liberation Sans"));
    QCOMPARE(QFontInfo(window.Counts->font()).family(), QString("Liberation Sans"));
    QMessageBox box(QMessageBox::Warning, "Velmarin Update", "Stop the station?", QMessageBox::Ok | QMessageBox::Cancel,
                    &window);
    box.show();
    QCoreApplication::processEvents();
    QCOMPARE(QFontInfo(box.font()).family(), QString("Liberation Sans"));
    for (const QLabel* label : box.findChildren<QLabel*>()) {
      QCOMPARE(QFontInfo(label->font()).family(), QString("Liberation Sans"));
    }
  }
};

}  // namespace
}  // namespace velmarin

QTEST_MAIN(velmarin::StationWindowTest)
#include "station_window_test.moc"
