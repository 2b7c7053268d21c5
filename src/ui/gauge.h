#pragma once
#include <QWidget>

namespace velmarin {

// A horizontal progress bar with the percentage printed on it, drawn in the
// highlight colour on the button face, without a border.
class TGauge : public QWidget {
 public:
  explicit TGauge(QWidget* parent = nullptr);

  void SetMinValue(int value);
  void SetMaxValue(int value);
  // The position is clamped to the range.
  void SetProgress(int value);
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  int Progress() const { return progress_; }
  int PercentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
};

}  // namespace velmarin
