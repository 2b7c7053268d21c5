#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace velmarin {

// A status bar of fixed-width panels; owner-drawn panels are handed to a
// drawing handler with their rectangle.
class TStatusBar : public QWidget {
 public:
  struct TPanel {
    int Width = 50;
    bool OwnerDraw = false;
    bool Bevel = true;
    QString Text;
  };

  explicit TStatusBar(QWidget* parent = nullptr);

  std::vector<TPanel>& Panels() { return panels_; }
  const std::vector<TPanel>& Panels() const { return panels_; }
  void SetPanelText(int index, const QString& text);
  QString PanelText(int index) const;
  QRect PanelRect(int index) const;
  std::function<void(int index, const QRect& rect)> OnDrawPanel;

  static constexpr int kHeight = 19;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TPanel> panels_;
};

}  // namespace velmarin
