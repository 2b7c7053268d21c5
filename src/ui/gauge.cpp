/*
 * Keeps a position inside a range and paints it as a filled part with a percentage. The range
 * setters end in SetProgress, which clamps the position again and asks for a repaint.
 */
#include "ui/gauge.h"

#include <QPainter>
#include <algorithm>

namespace velmarin {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetMinValue(int value) {
  min_ = value;
  SetProgress(progress_);
}

void TGauge::SetMaxValue(int value) {
  max_ = value;
  SetProgress(progress_);
}

void TGauge::SetProgress(int value) {
  // std::clamp is undefined for a reversed range, which can occur between two setter calls: going
  // from 0..100 to 200..300 passes through 200..100.
  progress_ = max_ >= min_ ? std::clamp(value, min_, max_) : min_;
  update();
}

int TGauge::PercentDone() const {
  if (max_ <= min_) return 0;
  // Widened so the product can't overflow; 1 of 3 gives 33.
  return static_cast<int>((static_cast<long long>(progress_ - min_) * 100) / (max_ - min_));
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  painter.fillRect(area, palette().color(QPalette::Button));
  QRect done = area;
  done.setWidth(area.width() * PercentDone() / 100);
  painter.fillRect(done, palette().color(QPalette::Highlight));
  const QString text = QString::number(PercentDone()) + "%";
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.drawText(area, Qt::AlignCenter, text);
  // The part of the text over the bar reads in the highlight's text colour.
  painter.setClipRect(done);
  painter.setPen(palette().color(QPalette::HighlightedText));
  painter.drawText(area, Qt::AlignCenter, text);
}

}  // namespace velmarin
