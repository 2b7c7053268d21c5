/*
 * Shrinks a window that is too large for its screen and centres it. The frame is measured against
 * the free area, and what the title bar and borders take is set apart to learn how much is left
 * for the contents. When those do not fit, the window's direct children are moved into one
 * fixed-size widget inside a scroll area. Fitting changes the frame's size, so it goes before
 * centring.
 */
#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

namespace velmarin {
namespace {

// The start of a span of `length` centred in [start, start + room), never
// before `start`, and never past the end where it fits.
int CentredStart(int start, int room, int length) {
  // With start 0 and room 1000, a length of 600 starts at 200; a length of 1200 gives -200, which
  // the outer max lifts to 0.
  const int centred = start + (room - length) / 2;
  return std::max(start, std::min(centred, start + room - length));
}

}  // namespace

void PlaceCentredOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  window.move(CentredStart(area.x(), area.width(), frame.width()),
              CentredStart(area.y(), area.height(), frame.height()));
}

void FitOnScreen(QWidget& window, QWidget* footer) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize frame = window.frameGeometry().size();
  const QSize client = window.size();
  const QSize room(area.width() - (frame.width() - client.width()), area.height() - (frame.height() - client.height()));
  if (client.width() <= room.width() && client.height() <= room.height()) return;
  // The pane's name marks a window already fitted; a second call would otherwise put a pane inside
  // a pane.
  if (window.findChild<QScrollArea*>("FittedPane", Qt::FindDirectChildrenOnly) != nullptr) return;
  if (footer != nullptr && footer->parentWidget() != &window) footer = nullptr;
  const int footing = footer != nullptr ? footer->height() : 0;
  const QList<QWidget*> children = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  auto* content = new QWidget;
  content->setObjectName("FittedContent");
  for (QWidget* child : children) {
    if (child->isWindow() || child == footer) continue;
    // setParent hides a widget and moves it to its new parent's origin, so visibility and geometry
    // are read first and put back after.
    const bool shown = !child->isHidden();
    const QRect geometry = child->geometry();
    child->setParent(content);
    child->setGeometry(geometry);
    if (shown) child->show();
  }
  const QSize designed(client.width(), client.height() - footing);
  content->setFixedSize(designed);
  auto* pane = new QScrollArea(&window);
  pane->setObjectName("FittedPane");
  pane->setFrameShape(QFrame::NoFrame);
  pane->setWidget(content);
  // Made lower, the window is made wider by the vertical scroll bar where
  // the screen has room, so that nothing needs scrolling sideways.
  const int bar = pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pane);
  int width = std::min(client.width(), room.width());
  // An 800 by 600 window with room for 1264 by 561 and a bar of 16 becomes 816 by 561.
  if (client.height() > room.height()) width = std::min(client.width() + bar, room.width());
  const QSize fitted(std::max(1, width), std::max(footing + 1, std::min(client.height(), room.height())));
  window.setFixedSize(fitted);
  pane->setGeometry(0, 0, fitted.width(), fitted.height() - footing);
  pane->show();
  if (footer != nullptr) {
    footer->setGeometry(0, fitted.height() - footing, fitted.width(), footing);
    // The pane was created after the footer and would otherwise be stacked above it.
    footer->raise();
  }
}

void FitAndCentreOnScreen(QWidget& window) {
  FitOnScreen(window);
  PlaceCentredOnScreen(window);
}

}  // namespace velmarin
