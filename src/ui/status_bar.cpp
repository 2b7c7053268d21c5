/*
 * Lays fixed-width panels out from left to right and paints them, either as text or through
 * OnDrawPanel. Painting takes its rectangles from PanelRect, so owner drawing and text share one
 * geometry.
 */
#include "ui/status_bar.h"

#include <QPainter>

namespace velmarin {

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) { setFixedHeight(kHeight); }

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return;
  panels_[static_cast<std::size_t>(index)].Text = text;
  update();
}

QString TStatusBar::PanelText(int index) const {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return {};
  return panels_[static_cast<std::size_t>(index)].Text;
}

// Panels stand 2 pixels apart. With two panels of width 50, index 1 starts at 52 and gives x 53, y
// 2, width 48, height 16. An index past the end gives a negative width.
QRect TStatusBar::PanelRect(int index) const {
  int left = 0;
  for (int i = 0; i < index && i < static_cast<int>(panels_.size()); ++i) left += panels_[static_cast<std::size_t>(i)].Width + 2;
  const int width = index < static_cast<int>(panels_.size()) ? panels_[static_cast<std::size_t>(index)].Width : 0;
  return QRect(left + 1, 2, width - 2, height() - 3);
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  for (int i = 0; i < static_cast<int>(panels_.size()); ++i) {
    const TPanel& panel = panels_[static_cast<std::size_t>(i)];
    const QRect area = PanelRect(i);
    if (panel.Bevel) {
      painter.setPen(palette().color(QPalette::Mid));
      // The outline runs one pixel outside the area, so it stays clear of the panel's content.
      painter.drawRect(area.adjusted(-1, -1, 0, 0));
    }
    if (panel.OwnerDraw) {
      if (OnDrawPanel) OnDrawPanel(i, area);
    } else {
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(area.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, panel.Text);
    }
  }
}

}  // namespace velmarin
