/*
 * Shows the station's passes as one tile per place, with counts, notices and a history of ended
 * passes. Events reach the window through the observer, which queues them to the window's thread;
 * Show applies each to places_, and Refresh then redraws from that one record, so the widgets hold
 * no state of their own to keep in step. Stopping takes two steps: Stop passes the request on
 * through RequestStop, and the window closes when StationEnded is called. Until then closeEvent
 * refuses to close and turns the attempt into a stop, after a question if passes are running.
 */
#include "ui/station_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "ui/gauge.h"
#include "ui/window_placement.h"

namespace velmarin {
namespace {

// Text sizes in the window's own pixels: the place and the state read from
// two metres at 100 %; the screen's scaling enlarges them with the rest.
constexpr int kPlacePixels = 32;
constexpr int kStatePixels = 26;
constexpr int kBoardPixels = 18;
constexpr int kTextPixels = 16;
// A tile's least width; Relayout also divides by it, plus the grid's spacing, to find how many
// columns fit.
constexpr int kTileWidth = 300;

QFont Sized(const QFont& base, int pixels, bool bold) {
  QFont font(base);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Minutes and seconds, fractions dropped and minutes not carried into hours: 59999 ms gives
// "0:59", 3725000 ms gives "62:05".
std::string Elapsed(std::uint64_t ms) {
  const std::uint64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  return text;
}

// A state's colours: its background and its text. Colour is never the only
// sign: the state's word is on the tile too.
struct TColours {
  const char* Background;
  const char* Text;
};
// The switch has no default, so a compiler can warn when a new state lacks its colours; the return
// after it covers a value outside the enumeration.
TColours ColoursOf(TPlaceState state) {
  switch (state) {
    case TPlaceState::Waiting: return {"#e4e4e4", "#202020"};
    case TPlaceState::Updating: return {"#1d5fb8", "#ffffff"};
    case TPlaceState::Updated: return {"#1e7a36", "#ffffff"};
    case TPlaceState::Failed: return {"#b3221b", "#ffffff"};
  }
  return {"#e4e4e4", "#202020"};
}

}  // namespace

std::string TStationWindow::StateWord(const TPlaceStatus& status) {
  switch (status.State) {
    case TPlaceState::Waiting: return "waiting";
    case TPlaceState::Updating: return "updating";
    case TPlaceState::Updated: return "updated";
    case TPlaceState::Failed: return "failed";
  }
  return "waiting";
}

// A failure gives its reason, an update that changed nothing says so, and the other cases give an
// empty text, which RefreshTile leaves out of the tile's description.
std::string TStationWindow::StateDetail(const TPlaceStatus& status) {
  if (status.State == TPlaceState::Failed) return status.Reason;
  if (status.State == TPlaceState::Updated && status.UpToDate) return "up to date";
  return {};
}

// Builds the widgets first and shows the configured places last, because Show and Refresh reach
// into the labels, the grid and the tiles' pane made here.
TStationWindow::TStationWindow(const TSetup& setup, QWidget* parent) : QWidget(parent), setup_(setup) {
  setObjectName("StationWindow");
  setWindowTitle("Velmarin Update station");
  // Set on the window, this font is inherited by the children that set none of their own, and
  // MakeTile derives its larger fonts from it.
  QFont base = font();
  base.setPixelSize(kTextPixels);
  setFont(base);

  // Everything in one pane that scrolls where the screen's free area is
  // smaller than the window's least size (a small screen at a high scaling).
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* whole = new QScrollArea(this);
  whole->setObjectName("StationPane");
  whole->setWidgetResizable(true);
  whole->setFrameShape(QFrame::NoFrame);
  // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
  auto* content = new QWidget;
  content->setObjectName("StationContent");
  auto* layout = new QVBoxLayout(content);
  auto* header = new QHBoxLayout;
  // The parent given here is provisional: once the row belongs to the content's layout, the label
  // becomes a child of the content and scrolls with it.
  Counts = new QLabel(this);
  Counts->setObjectName("Counts");
  Counts->setFont(Sized(base, kStatePixels, true));
  header->addWidget(Counts, 1);
  StopButton = new QPushButton("&Stop", this);
  StopButton->setObjectName("Stop");
  StopButton->setFont(Sized(base, kStatePixels, true));
  StopButton->setAccessibleName("Stop the station");
  StopButton->setAccessibleDescription("No new pass begins; the running passes end; then the window closes");
  StopButton->setMinimumHeight(48);
  // Measured after setFont, since the metrics of the smaller inherited font would give too narrow
  // a button; the 48 pixels are room around the text.
  StopButton->setMinimumWidth(StopButton->fontMetrics().horizontalAdvance(StopButton->text()) + 48);
  header->addWidget(StopButton);
  layout->addLayout(header);
  StepsLine = new QLabel(Text("Steps: " + setup_.Steps), this);
  StepsLine->setObjectName("Steps");
  StepsLine->setWordWrap(true);
  layout->addWidget(StepsLine);
  Notice = new QLabel(Text(setup_.Watching), this);
  Notice->setObjectName("Notice");
  Notice->setWordWrap(true);
  layout->addWidget(Notice);
  Notices = new QLabel(this);
  Notices->setObjectName("Notices");
  Notices->setWordWrap(true);
  Notices->setAccessibleName("What the station said");
  // Takes no room until Show receives the first notice.
  Notices->hide();
  layout->addWidget(Notices);

  auto* pane = new QScrollArea(this);
  tilesPane_ = pane;
  pane->setObjectName("Tiles");
  pane->setWidgetResizable(true);
  pane->setFrameShape(QFrame::NoFrame);
  tilesArea_ = new QWidget;
  tilesArea_->setObjectName("TileArea");
  grid_ = new QGridLayout(tilesArea_);
  grid_->setSpacing(12);
  // Keeps the tiles together at the top left instead of spreading them over a pane larger than
  // they need.
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  pane->setWidget(tilesArea_);
  // Named, so that the control listing goes on to the tiles inside.
  pane->viewport()->setObjectName("TileView");
  // Height to spare is shared 4 to 1 between the tiles here and the history below.
  layout->addWidget(pane, 4);

  auto* historyTitle = new QLabel("Passes, newest first (Enter or double-click: the pass's log)", this);
  historyTitle->setObjectName("HistoryTitle");
  layout->addWidget(historyTitle);
  History = new QTreeWidget(this);
  History->setObjectName("History");
  History->setRootIsDecorated(false);
  History->setUniformRowHeights(true);
  History->setHeaderLabels({"Time", "Place", "Serial", "Result", "Reason"});
  History->setAccessibleName("Passes so far");
  History->header()->setStretchLastSection(true);
  historyTitle->setBuddy(History);
  layout->addWidget(History, 1);
  whole->setWidget(content);
  outer->addWidget(whole);
  // The tiles go into as many columns as their pane has room for.
  pane->viewport()->installEventFilter(this);

  QObject::connect(StopButton, &QPushButton::clicked, this, [this] { Stop(); });
  QObject::connect(History, &QTreeWidget::itemActivated, this,
                   [this](QTreeWidgetItem* item, int) { ShowPassLog(item); });
  // Configured places take the same path as live events, so their tiles stand there before a board
  // is plugged in.
  for (const std::string& place : setup_.Places) Show(station_event::TPlaceServed{place});
  // Needed when no places are configured: the loop then runs no Refresh, and the counts would stay
  // blank.
  Refresh();
}

// Null when the place has no tile; the lookup uses find, so asking does not create an entry.
const TStationWindow::TTile* TStationWindow::Tile(const std::string& place) const {
  const auto found = tiles_.find(place);
  return found == tiles_.end() ? nullptr : &found->second;
}

// Called by Refresh when the place has no tile yet. A second call for the same place would add a
// second frame and list the place twice in order_.
TStationWindow::TTile& TStationWindow::MakeTile(const std::string& place) {
  TTile& tile = tiles_[place];
  const QString name = Text(place);
  auto* frame = new QFrame(tilesArea_);
  frame->setObjectName("Tile " + name);
  frame->setFocusPolicy(Qt::StrongFocus);
  frame->setMinimumWidth(kTileWidth);
  frame->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(frame);
  // Each call adds its label below the last, so the order of the calls is the order on the tile.
  // The object name joins part and place: "State" at place "A" becomes "State A".
  const auto label = [&](const char* part, int pixels, bool bold) {
    auto* made = new QLabel(frame);
    made->setObjectName(QString(part) + " " + name);
    made->setFont(Sized(font(), pixels, bold));
    layout->addWidget(made);
    return made;
  };
  // Stored before Relayout runs below, which reads the frame back from tiles_.
  tile.Frame = frame;
  tile.Place = label("Place", kPlacePixels, true);
  tile.Place->setText(name);
  tile.Board = label("Board", kBoardPixels, false);
  auto* stepRow = new QHBoxLayout;
  tile.Step = new QLabel(frame);
  tile.Step->setObjectName("Step " + name);
  tile.Gauge = new TGauge(frame);
  tile.Gauge->setObjectName("Gauge " + name);
  tile.Gauge->setAccessibleName("Progress of the step at " + name);
  tile.Gauge->setMinimumHeight(22);
  tile.Time = new QLabel(frame);
  tile.Time->setObjectName("Time " + name);
  tile.Step->setFont(Sized(font(), kBoardPixels, false));
  tile.Time->setFont(Sized(font(), kBoardPixels, false));
  stepRow->addWidget(tile.Step);
  stepRow->addWidget(tile.Gauge, 1);
  stepRow->addWidget(tile.Time);
  layout->addLayout(stepRow);
  tile.State = label("State", kStatePixels, true);
  tile.Detail = label("Detail", kBoardPixels, false);
  tile.Detail->setWordWrap(true);
  layout->addStretch(1);
  // The tiles' pane always has room for one whole tile, its place and state
  // in sight; where the window is lower than that, the window scrolls.
  const QMargins margins = grid_->contentsMargins();
  // The height can grow but not shrink: the maximum with the present value keeps room for the
  // tallest tile measured so far.
  tilesPane_->setMinimumHeight(std::max(tilesPane_->minimumHeight(),
                                        frame->sizeHint().height() + margins.top() + margins.bottom()));
  order_.push_back(place);
  Relayout();
  return tile;
}

// Fills the grid row by row in the order the places appeared. With five tiles in a pane 1000 wide,
// 1000 / (300 + 12) gives 3 columns: three tiles in the first row, two in the second. A pane
// narrower than one tile still gets one column.
void TStationWindow::Relayout() {
  // The parent is the scroll area's viewport. Its width is the visible room, whereas the tile area
  // itself can be wider than what is seen.
  const int room = tilesArea_->parentWidget() != nullptr ? tilesArea_->parentWidget()->width() : width();
  const int columns = std::max(1, std::min<int>(static_cast<int>(std::max<std::size_t>(order_.size(), 1)),
                                                room / (kTileWidth + grid_->spacing())));
  // The count is compared too: a new tile can leave the number of columns as it was and still has
  // to be placed.
  if (columns == columns_ && grid_->count() == static_cast<int>(order_.size())) return;
  columns_ = columns;
  for (std::size_t n = 0; n < order_.size(); ++n) {
    QWidget* frame = tiles_[order_[n]].Frame;
    grid_->removeWidget(frame);
    grid_->addWidget(frame, static_cast<int>(n) / columns, static_cast<int>(n) % columns);
    // A child added to a parent already on screen stays hidden until it is shown.
    frame->show();
  }
}

void TStationWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

// The viewport can change width while the window does not, as when a scroll bar appears. The event
// is only watched: the base class's answer lets the viewport handle it as usual.
bool TStationWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == tilesArea_->parentWidget()) Relayout();
  return QWidget::eventFilter(watched, event);
}

// Rewrites the whole tile from the status, whichever event led here, so nothing of an earlier
// state is left on it.
void TStationWindow::RefreshTile(TTile& tile, const TPlaceStatus& status) {
  const bool waiting = status.State == TPlaceState::Waiting;
  const bool updating = status.State == TPlaceState::Updating;
  std::string board;
  if (!waiting) {
    // Ident "X" with serial "42" reads "X  #42"; a pass that has not told the ident yet still
    // shows that a board is there.
    board = status.Ident.empty() ? std::string("(no ident yet)") : status.Ident;
    if (!status.SerialNumber.empty()) board += "  #" + status.SerialNumber;
  } else {
    board = "no board";
  }
  tile.Board->setText(Text(board));
  const std::string step = updating ? (status.Step.empty() ? std::string("starting") : status.Step) : std::string();
  tile.Step->setText(Text(step));
  // A negative percentage counts as no figure yet: the gauge stands at 0 and the screen reader is
  // told no number.
  tile.Gauge->SetProgress(updating && status.Percent >= 0 ? status.Percent : 0);
  tile.Gauge->setVisible(updating);
  tile.Gauge->setAccessibleDescription(updating && status.Percent >= 0 ? QString("%1 %").arg(status.Percent) : QString());
  std::string time;
  if (!waiting) {
    // A running pass is timed up to now; an ended one stays at its final duration.
    const std::uint64_t until = updating ? places_.NowMs() : status.PassEndedMs;
    // The times are unsigned, so an end before the beginning would wrap to an enormous duration;
    // it is shown as 0:00 instead.
    time = Elapsed(until >= status.PassBeganMs ? until - status.PassBeganMs : 0);
  }
  tile.Time->setText(Text(time));
  const std::string word = StateWord(status);
  const std::string detail = StateDetail(status);
  tile.State->setText(Text(word));
  tile.Detail->setText(Text(detail));
  // At rest the border is as thick as the focused one but in the background's colour, so focus
  // does not shift the contents. QLabel derives from QFrame and would match the frame rule as
  // well; its own rule takes the border and background away again.
  const TColours colours = ColoursOf(status.State);
  // The tile that has the keyboard's focus wears a thick frame in the
  // text's colour: Tab and the arrows are seen to move.
  tile.Frame->setStyleSheet(QString("QFrame { background-color: %1; border-radius: 8px; border: 4px solid %1; } "
                                    "QFrame:focus { border: 4px solid %2; } "
                                    "QLabel { color: %2; background: transparent; border: none; }")
                                .arg(colours.Background, colours.Text));
  // What a screen reader says of the tile: the place and its state, then
  // the rest.
  tile.Frame->setAccessibleName(Text(status.Place + ": " + word));
  // With no ident, no step and no percentage after two seconds this reads "(no ident yet); step
  // starting; 0:02".
  std::string description = board;
  if (!step.empty()) {
    description += "; step " + step + (status.Percent >= 0 ? " " + std::to_string(status.Percent) + " %" : "");
  }
  if (!time.empty()) description += "; " + time;
  if (!detail.empty()) description += "; " + detail;
  tile.Frame->setAccessibleDescription(Text(description));
}

// Brings the whole window in line with places_ and the stop flags, and makes the tile of a place
// seen for the first time.
void TStationWindow::Refresh() {
  for (const TPlaceStatus& status : places_.Places()) {
    auto found = tiles_.find(status.Place);
    TTile& tile = found != tiles_.end() ? found->second : MakeTile(status.Place);
    RefreshTile(tile, status);
  }
  Counts->setText(QString("Updated: %1    Failed: %2").arg(places_.Updated()).arg(places_.Failed()));
  // The most final state wins: ended before stopping before waiting for boards. Otherwise the line
  // keeps the text it had.
  if (ended_) {
    Notice->setText("The station has ended");
  } else if (places_.Stopping()) {
    Notice->setText("Stopping: no new pass begins; the running passes end, then the window closes");
  } else if (places_.Places().empty()) {
    Notice->setText(Text(setup_.Watching));
  }
  // stopAsked_ disables the button at once, before the station's own word that it is stopping has
  // come back through the event queue.
  StopButton->setEnabled(!places_.Stopping() && !stopAsked_ && !ended_);
  FollowCloseQuestion();
}

std::string TStationWindow::CloseQuestionText() const {
  std::string running;
  for (const TPlaceStatus& status : places_.Places()) {
    if (status.State == TPlaceState::Updating) running += (running.empty() ? "" : ", ") + status.Place;
  }
  return "Boards are being updated at " + running +
         ". Stop the station? The running passes end first; then the window closes.";
}

// Runs from Refresh, also while the question's own event loop is running, so the question keeps
// naming the places being updated at that moment.
void TStationWindow::FollowCloseQuestion() {
  if (closeQuestion_ == nullptr) return;
  // Nothing left to warn of: no pass runs, or the station is stopping
  // already. The window was asked to close, so it does.
  if (!places_.Busy() || places_.Stopping() || stopAsked_ || ended_) {
    // Tells closeEvent that the question was ended from here. Without the flag, the missing click
    // on the stop button would count as a wish to keep the station running.
    questionOvertaken_ = true;
    closeQuestion_->done(QDialog::Rejected);
    return;
  }
  closeQuestion_->setText(Text(CloseQuestionText()));
}

// Must run on the window's thread, as it touches widgets. places_ takes the event first, because
// all that follows reads from it.
void TStationWindow::Show(const TStationEvent& event) {
  places_.Apply(event);
  if (const auto* notice = std::get_if<station_event::TNotice>(&event)) {
    constexpr std::size_t kShown = 3;
    notices_.push_back(notice->Line);
    // After a fourth notice the first is dropped, and notices two to four remain.
    if (notices_.size() > kShown) notices_.erase(notices_.begin());
    QStringList lines;
    for (const std::string& line : notices_) lines << Text(line);
    Notices->setText(lines.join('\n'));
    Notices->show();
  }
  const auto* ended = std::get_if<station_event::TPassEnded>(&event);
  if (ended != nullptr) AddHistory(*ended);
  Refresh();
  // A tile that has just failed is brought into sight where the tiles scroll.
  if (ended != nullptr) {
    const TPlaceStatus* status = places_.Find(ended->Place);
    const auto tile = tiles_.find(ended->Place);
    if (status != nullptr && status->State == TPlaceState::Failed && tile != tiles_.end()) {
      // Once the tile has taken its new size (the reason's lines).
      QWidget* frame = tile->second.Frame;
      // The frame is the timer's context object, so the call is dropped if the frame is gone by
      // then.
      QTimer::singleShot(0, frame, [this, frame] {
        // Both layouts are settled at once, the tile's and then the grid's; otherwise the
        // scrolling would use the geometry from before the reason was filled in.
        frame->layout()->activate();
        grid_->activate();
        // The pane takes the tiles' new height before it scrolls to one.
        QCoreApplication::sendPostedEvents(tilesPane_->viewport(), QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(tilesPane_, QEvent::LayoutRequest);
        tilesPane_->ensureWidgetVisible(frame, 0, 0);
      });
    }
  }
  // Comes last, so that the listener, which may take a picture of the window, finds the event
  // already drawn.
  if (Shown) Shown(event);
}

void TStationWindow::AddHistory(const station_event::TPassEnded& ended) {
  QDateTime at = QDateTime::fromString(Text(ended.EndedUtc), Qt::ISODate);
  // The event's time is shown in local time; a time that cannot be parsed leaves the column empty.
  const QString time = at.isValid() ? at.toLocalTime().toString("HH:mm:ss") : QString();
  std::string result = PassResultWord(ended.Result);
  auto* item = new QTreeWidgetItem({time, Text(ended.Place), Text(ended.SerialNumber), Text(result),
                                    Text(ended.Reason.Sentence.empty() ? ended.BesideSentence : ended.Reason.Sentence)});
  QStringList lines;
  for (const std::string& line : ended.Lines) lines << Text(line);
  // The row carries its pass's log lines as data of column 0, where ShowPassLog reads them back.
  item->setData(0, Qt::UserRole, lines);
  History->insertTopLevelItem(0, item);
  // The newest pass becomes the current row, so Enter in the history opens its log.
  History->setCurrentItem(item);
}

// The dialog is not modal, so the station's events go on being shown behind it and several logs
// can be open; PassLog is set to the latest.
void TStationWindow::ShowPassLog(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("PassLog");
  // Columns 1, 0 and 3 are place, time and result, in the order of the header labels set in the
  // constructor.
  dialog->setWindowTitle("Pass at " + item->text(1) + ", " + item->text(0) + ": " + item->text(3));
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QPlainTextEdit(dialog);
  text->setObjectName("PassLogLines");
  text->setAccessibleName("The pass's log lines");
  text->setReadOnly(true);
  text->setPlainText(item->data(0, Qt::UserRole).toStringList().join('\n'));
  layout->addWidget(text);
  auto* close = new QPushButton("Close", dialog);
  close->setObjectName("PassLogClose");
  close->setDefault(true);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(close);
  dialog->resize(720, 420);
  PassLog = dialog;
  dialog->show();
  FitAndCentreOnScreen(*dialog);
}

// Serves both the button and closeEvent; a repeated call does nothing, so the request goes out
// once. The flag is set before RequestStop runs, so a call arriving from inside it returns too.
void TStationWindow::Stop() {
  if (ended_ || stopAsked_) return;
  stopAsked_ = true;
  if (RequestStop) RequestStop();
  Refresh();
}

// ended_ has to be set first: closeEvent accepts a close on that flag alone. Refresh also ends a
// close question still open, whose closeEvent then calls Stop to no effect.
void TStationWindow::StationEnded() {
  ended_ = true;
  Refresh();
  close();
}

void TStationWindow::closeEvent(QCloseEvent* event) {
  if (ended_) {
    event->accept();
    return;
  }
  event->ignore();
  // The question runs an event loop of its own, in which the window can be asked to close again;
  // that must not open a second question.
  if (asking_) return;
  // Closing cuts no pass: the station is stopped as Stop stops it, and the
  // window closes once its passes have ended.
  if (places_.Busy() && !stopAsked_ && !places_.Stopping()) {
    QMessageBox question(QMessageBox::Question, "Velmarin Update station", Text(CloseQuestionText()),
                         QMessageBox::NoButton, this);
    question.setObjectName("CloseQuestion");
    QPushButton* stop = question.addButton("Stop the station", QMessageBox::AcceptRole);
    QPushButton* keep = question.addButton("Keep it running", QMessageBox::RejectRole);
    // Enter and Escape both keep the station running, so a stray key does not stop it.
    question.setDefaultButton(keep);
    question.setEscapeButton(keep);
    asking_ = true;
    closeQuestion_ = &question;
    questionOvertaken_ = false;
    question.exec();
    // The question lives on this stack frame, so the pointer is cleared as soon as its loop ends,
    // before a later Refresh could follow it.
    closeQuestion_ = nullptr;
    asking_ = false;
    if (!questionOvertaken_ && question.clickedButton() != stop) return;
  }
  // Reached without a question when no pass is running or a stop is already under way; the window
  // stays open until StationEnded closes it.
  Stop();
}

// Can be called from the station's thread. The event is copied into the queued call, since the
// reference need not outlast this function, and the window as context object makes the call run on
// the window's thread.
void TStationWindowObserver::Observe(const TStationEvent& event) {
  TStationWindow* window = &window_;
  QMetaObject::invokeMethod(window, [window, event] { window->Show(event); }, Qt::QueuedConnection);
}

// Expects a window already shown, as ShowStation calls it: the frame's size around the window is
// known only then.
void PlaceStationWindow(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  QSize size(1180, 760);
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    // The frame must fit the free area too. With 1280 x 720 free and a frame adding 16 x 39, the
    // limit is 1264 x 681 and the window becomes 1180 x 681.
    size = size.boundedTo(QSize(area.width() - frame.width(), area.height() - frame.height()));
  }
  window.resize(size);
  PlaceCentredOnScreen(window);
}

}  // namespace velmarin
