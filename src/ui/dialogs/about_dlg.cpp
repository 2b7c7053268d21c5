#include "ui/dialogs/about_dlg.h"

#include "program/program_version.h"

#include <QHeaderView>

#include "images/image_catalogue.h"

#include "ui/window_font.h"
#include "ui/window_placement.h"

namespace velmarin {
namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text) {
  QLabel* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

}  // namespace

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDialog");
  setWindowTitle("Info");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplyWindowFont(this);
  Label1 = MakeLabel(this, "Label1", 8, 8, "Velmarin Update");
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->adjustSize();
  Label2 = MakeLabel(this, "Label2", 8, 32, "Version: ");
  Label4 = MakeLabel(this, "Label4", 64, 32, "");
  Label3 = MakeLabel(this, "Label3", 8, 48, "Firmware: ");
  Label5 = MakeLabel(this, "Label5", 64, 48, "");
  InfoGrid = new QTableWidget(11, 5, this);
  InfoGrid->setObjectName("InfoGrid");
  FormCreate();
}

void TAboutDialog::FormCreate() {
  Label4->setText(kProgramVersion);
  Label4->adjustSize();
  Label5->setText(QString::fromStdString(FirmwareVersionsLabel()));
  Label5->adjustSize();

  // Row 0 and column 0 are the grid's fixed header cells.
  InfoGrid->horizontalHeader()->hide();
  InfoGrid->verticalHeader()->hide();
  InfoGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  using I = TFpgaImageId;
  struct TRow {
    const char* model;
    int cells[4];  // image ids, -1 for an empty cell
  };
  const TRow rows[7] = {
      {"Q4C-1034", {int(I::Q4C_C1_REV11_AIO_RPD), int(I::Q4C_C2_REV13_AIO_RPD), int(I::Q4C_C3_REV15_AIO_RPD), int(I::Q4C_C3_REV16_AIO_RPD)}},
      {"Q4S-1034", {int(I::RPDFILE_VELMARIN_SIM_ALLINONE_CI), int(I::Q4S_C2_REV13_AIO_RPD), int(I::Q4S_C3_REV15_AIO_RPD), int(I::Q4S_C3_REV16_AIO_RPD)}},
      {"Q4D-1034", {int(I::RPDFILE_VELMARIN_DA_CI), int(I::RPDFILE_VELMARIN_DA_CII), int(I::RPDFILE_VELMARIN_DA_CIII), -1}},
      {"Q4C-1023", {int(I::RPDFILE_VELMARIN_COUNT8_CI), int(I::RPDFILE_VELMARIN_COUNT8_CII), int(I::RPDFILE_VELMARIN_COUNT8_CIII), -1}},
      {"Q4C-1015", {int(I::RPDFILE_VELMARIN_INKREMENTAL_CI), int(I::RPDFILE_VELMARIN_INKREMENTAL_CII), int(I::RPDFILE_VELMARIN_INKREMENTAL_CIII), -1}},
      {"Q4V-1034", {-1, int(I::RPDFILE_VELMARIN_PCM_ALLINONE_CII), -1, int(I::Q4V_C3_REV16_AIO_RPD)}},
      {"Q4I-1034", {-1, -1, -1, int(I::Q4I_C3_REV16_AIO_RPD)}},
  };
  const char* headers[5] = {"", "Rev 1.1/1.2", "Rev 1.3/1.4", "Rev 1.5", "Rev 1.6"};
  auto fixedCell = [this](int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setBackground(palette().color(QPalette::Button));
    InfoGrid->setItem(row, column, item);
  };
  for (int c = 0; c < 5; ++c) fixedCell(0, c, headers[c]);
  for (int r = 0; r < 7; ++r) {
    fixedCell(r + 1, 0, rows[r].model);
    for (int c = 0; c < 4; ++c) {
      const int id = rows[r].cells[c];
      const QString text = id < 0 ? QString() : QString::fromStdString(FpgaImage(static_cast<I>(id)).NameString);
      InfoGrid->setItem(r + 1, c + 1, new QTableWidgetItem(text));
    }
  }
  for (int r = 8; r <= 10; ++r) fixedCell(r, 0, "");
  InfoGrid->setColumnWidth(0, 80);
  for (int c = 1; c < 5; ++c) InfoGrid->setColumnWidth(c, 145);
  for (int r = 0; r < 11; ++r) InfoGrid->setRowHeight(r, 20);

  const int width = InfoGrid->columnWidth(1) * InfoGrid->columnCount() - 55;  // 670
  setFixedSize(width, 339);
  InfoGrid->setGeometry(0, 339 - 243, width, 243);
  InfoGrid->setFocus();
}

void TAboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitAndCentreOnScreen(*this);
}

void TAboutDialog::DialogShow() {
  InfoGrid->setFocus();
  exec();
}

}  // namespace velmarin
