#pragma once
#include <QDialog>
#include <QLabel>
#include <QTableWidget>

namespace velmarin {

// The Info dialog: program version, controller firmware versions, and the FPGA
// image the program holds for each board model and hardware revision.
class TAboutDialog : public QDialog {
 public:
  explicit TAboutDialog(QWidget* parent = nullptr);

  void FormCreate();
  // Shows the dialog modally; returns when it is closed.
  void DialogShow();

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QTableWidget* InfoGrid;

 protected:
  // Opens centred and wholly on the screen, made to fit where it is larger.
  void showEvent(QShowEvent* event) override;
};

}  // namespace velmarin
