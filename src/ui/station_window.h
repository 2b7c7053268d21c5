#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modes/station_events.h"
#include "outputs/station_places.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmarin {

class TGauge;

// The station's window, for an operator across the bench: a tile per place
// (the place in large type, the board's ident and serial, the running step
// with its gauge and the pass's time, the state by colour and by word), the
// counts and the steps in its header, a Stop button and the passes so far,
// newest first. It only shows what the station's events tell; the station
// runs elsewhere (its own thread), and the window asks it to stop.
class TStationWindow final : public QWidget {
 public:
  struct TSetup {
    std::vector<std::string> Places;  // the watched places; empty: every place a board comes to
    std::string Steps;                // what each pass does, in words
    std::string Watching;             // what the station waits for, in words
  };
  explicit TStationWindow(const TSetup& setup, QWidget* parent = nullptr);

  // An event of the station, on the window's thread.
  void Show(const TStationEvent& event);
  // The station asks for its stop (Stop, a close agreed to); given by the
  // program.
  std::function<void()> RequestStop;
  // After each event is shown (the program's pictures of it).
  std::function<void(const TStationEvent& event)> Shown;
  // The station has ended: the window closes, and a close is no longer asked.
  void StationEnded();

  const TStationPlaces& Places() const { return places_; }
  QPushButton* StopButton = nullptr;
  QTreeWidget* History = nullptr;
  QLabel* Counts = nullptr;
  QLabel* StepsLine = nullptr;
  QLabel* Notice = nullptr;
  // What the station said beside its passes, the latest few lines: a serial
  // found on two boards, a pass log that could not be written.
  QLabel* Notices = nullptr;
  // The dialog showing a pass's log lines, last opened (none yet: nullptr).
  QPointer<QWidget> PassLog;

  // A tile's parts, by place.
  struct TTile {
    QWidget* Frame = nullptr;
    QLabel* Place = nullptr;
    QLabel* Board = nullptr;
    QLabel* Step = nullptr;
    TGauge* Gauge = nullptr;
    QLabel* Time = nullptr;
    QLabel* State = nullptr;
    QLabel* Detail = nullptr;
  };
  const TTile* Tile(const std::string& place) const;

  // The texts a tile shows for a place's status: its state word and the line
  // under it (the reason's sentence, "up to date").
  static std::string StateWord(const TPlaceStatus& status);
  static std::string StateDetail(const TPlaceStatus& status);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Stop();
  TTile& MakeTile(const std::string& place);
  void Refresh();
  void RefreshTile(TTile& tile, const TPlaceStatus& status);
  void Relayout();
  void AddHistory(const station_event::TPassEnded& ended);
  void ShowPassLog(QTreeWidgetItem* item);

  TSetup setup_;
  TStationPlaces places_;
  std::map<std::string, TTile> tiles_;
  std::vector<std::string> order_;  // the tiles' places in their order
  QScrollArea* tilesPane_ = nullptr;
  QWidget* tilesArea_ = nullptr;
  QGridLayout* grid_ = nullptr;
  int columns_ = 0;
  bool stopAsked_ = false;
  bool ended_ = false;
  std::vector<std::string> notices_;  // the latest lines of Notices
  bool asking_ = false;  // the close question is up
  // The close question while it is up, following what runs: its places as
  // they change, and closed when nothing runs any more or a stop began.
  QMessageBox* closeQuestion_ = nullptr;
  bool questionOvertaken_ = false;
  std::string CloseQuestionText() const;
  void FollowCloseQuestion();
};

// The window's observer of a station run on another thread: each event is
// handed to the window on its own thread.
class TStationWindowObserver final : public TStationObserver {
 public:
  explicit TStationWindowObserver(TStationWindow& window) : window_(window) {}
  void Observe(const TStationEvent& event) override;

 private:
  TStationWindow& window_;
};

// Places the station window on its screen: as large as it likes to be, at
// most the screen's free area, centred on it.
void PlaceStationWindow(QWidget& window);

}  // namespace velmarin
