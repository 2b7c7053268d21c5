#include "ui/dialogs/unknown_sub_id.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>

#include "ui/window_font.h"
#include "ui/window_placement.h"

namespace velmarin {

TSubIDDialog::TSubIDDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SubIDDialog");
  setWindowTitle("Unknown Device");
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  ApplyWindowFont(this);
  pnlDeviceSelectPanel = new QFrame(this);
  pnlDeviceSelectPanel->setObjectName("pnlDeviceSelectPanel");
  pnlDeviceSelectPanel->setGeometry(1, 1, 545, 338);
  pnlDeviceSelectPanel->setFrameShape(QFrame::StyledPanel);

  const char* lines[5] = {"Couldn't identify modulident", "For writing the correct RPD data type of the",
                          "board must be known. The automatic", "detection of this is failed.",
                          "Please specify the type manually"};
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(lines[i], pnlDeviceSelectPanel);
    label->setObjectName(QString("Label%1").arg(i + 1));
    label->move(8, 8 + 16 * i);
    label->adjustSize();
  }

  struct TChoice {
    const char* name;
    const char* caption;
    int code;
    int column;
  };
  const TChoice choices[] = {
      {"RadioButton1", "Velmarin OEM (CI)", 10, 0},
      {"RadioButton2", "Velmarin Opto (CI)", 11, 0},
      {"RadioButton3", "Velmarin Light (CI)", 12, 0},
      {"RadioButton4", "Velmarin OEM Simultan (CI)", 13, 0},
      {"RadioButton5", "Velmarin Opto Simultan (CI)", 14, 0},
      {"RadioButton6", "Velmarin Light Simultan (CI)", 15, 0},
      {"RadioButton7", "Velmarin Count 8 (CI)", 16, 0},
      {"RadioButton8", "Velmarin Inkremental (CI)", 17, 0},
      {"RadioButton9", "Velmarin DA (CI)", 18, 0},
      {"rbCII_STD_OEM", "Velmarin OEM (CII)", 20, 1},
      {"rbCII_STD_OPTO", "Velmarin Opto (CII)", 21, 1},
      {"rbCII_STD_LIGHT", "Velmarin Light (CII)", 22, 1},
      {"rbCII_SIM_OEM", "Velmarin OEM Simultan (CII)", 23, 1},
      {"rbCII_SIM_OPTO", "Velmarin Opto Simultan (CII)", 24, 1},
      {"rbCII_SIM_LIGHT", "Velmarin Light Simultan (CII)", 25, 1},
      {"rbCII_CT8", "Velmarin Count 8 (CII)", 26, 1},
      {"rbCII_INKR", "Velmarin Inkremental (CII)", 27, 1},
      {"rbCII_DA", "Velmarin DA (CII)", 28, 1},
      {"rbCIII_STD_OEM", "Velmarin OEM (CIII)", 30, 2},
      {"rbCIII_STD_OPTO", "Velmarin Opto (CIII)", 31, 2},
      {"rbCIII_STD_LIGHT", "Velmarin Light (CIII)", 32, 2},
      {"rbCIII_SIM_OEM", "Velmarin OEM Simultan (CIII)", 33, 2},
      {"rbCIII_SIM_OPTO", "Velmarin Opto Simultan (CIII)", 34, 2},
      {"rbCIII_SIM_LIGHT", "Velmarin Light Simultan (CIII)", 35, 2},
      {"rbCIII_CT8", "Velmarin Count 8 (CIII)", 36, 2},
      {"rbCIII_INKR", "Velmarin Inkremental (CIII)", 37, 2},
      {"rbCIII_PCM", "Velmarin PCM (CIII)", 39, 2},
  };
  const int columnX[3] = {8, 184, 368};
  int rowInColumn[3] = {0, 0, 0};
  auto* group = new QButtonGroup(this);
  for (const TChoice& choice : choices) {
    auto* button = new QRadioButton(choice.caption, pnlDeviceSelectPanel);
    button->setObjectName(choice.name);
    button->setGeometry(columnX[choice.column], 96 + 22 * rowInColumn[choice.column]++, 172, 17);
    group->addButton(button);
    Choices.emplace_back(button, choice.code);
  }

  Button1 = new QPushButton("Accept", pnlDeviceSelectPanel);
  Button1->setObjectName("Button1");
  Button1->setGeometry(8, 300, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", pnlDeviceSelectPanel);
  Button2->setObjectName("Button2");
  Button2->setGeometry(88, 300, 75, 25);
  QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  QObject::connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  Choice(18)->setChecked(true);
  FormCreate();
}

void TSubIDDialog::FormCreate() {
  SelectedType = -1;
  setFixedSize(pnlDeviceSelectPanel->width() + 2, pnlDeviceSelectPanel->height() + 2);
}

QRadioButton* TSubIDDialog::Choice(int code) const {
  for (const auto& [button, value] : Choices) {
    if (value == code) return button;
  }
  return nullptr;
}

void TSubIDDialog::DialogShow() { exec(); }

void TSubIDDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitAndCentreOnScreen(*this);
}

void TSubIDDialog::Button1Click() {
  SelectedType = 0;
  for (const auto& [button, code] : Choices) {
    if (button->isChecked()) {
      SelectedType = code;
      break;
    }
  }
  accept();
}

void TSubIDDialog::Button2Click() {
  SelectedType = 0;
  reject();
}

}  // namespace velmarin

namespace velmarin {

void TSubIDDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Button2Click();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velmarin
