#pragma once
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

namespace velmarin {

// Asks the user which board type a step is writing to, when the board cannot
// tell. The type code is ten times the generation (CI 1, CII 2, CIII 3) plus
// the variant; 0 after Cancel, -1 before the first choice.
class TSubIDDialog : public QDialog {
 public:
  explicit TSubIDDialog(QWidget* parent = nullptr);

  void FormCreate();
  // Shows the dialog modally; read SelectedType afterwards.
  void DialogShow();
  void Button1Click();  // Accept
  void Button2Click();  // Cancel

  int SelectedType = -1;

  QFrame* pnlDeviceSelectPanel;
  QPushButton* Button1;
  QPushButton* Button2;
  // The radio buttons in the order Accept looks at them, with their codes.
  std::vector<std::pair<QRadioButton*, int>> Choices;
  QRadioButton* Choice(int code) const;

 protected:
  // Escape is the Cancel button; only the title bar closes without a choice.
  void keyPressEvent(QKeyEvent* event) override;
  // Opens centred and wholly on the screen, made to fit where it is larger.
  void showEvent(QShowEvent* event) override;
};

}  // namespace velmarin
