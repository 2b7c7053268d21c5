#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace velmarin {
namespace {

// The start of a span of `length` centred in [start, start + room), never
// before `start`, and never past the end where it fits.
int CentredStart(int start, int room, int length) {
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

}  // namespace velmarin
