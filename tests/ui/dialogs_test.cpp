/*
 * Drives the device type dialog and the info dialog as a user would and checks what they hold
 * afterwards. A modal dialog blocks its caller, so ShowAnd queues the clicks before it opens the
 * dialog, and the test reads SelectedType once the call returns. Several tests show one dialog
 * repeatedly, because the checked button and SelectedType carry over from one showing to the next.
 * The info dialog is compared cell by cell with the image catalogue, and both dialogs are measured
 * against the screen they open on.
 */
#include <QCoreApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <QTimer>

#include "board/device_type_codes.h"
#include "images/image_catalogue.h"
#include "support/picture.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/unknown_sub_id.h"

namespace velmarin {

// Runs action once the modal dialog is up, then shows it.
template <typename Dialog, typename Action>
void ShowAnd(Dialog& dialog, Action action) {
  // Queued before DialogShow, since nothing after that call runs until the dialog has closed; the
  // zero timer fires in the dialog's own event loop. The action has to end the dialog by a button,
  // a key or close(), or the test hangs here. The lambda holds its own copy of the action, and the
  // timer is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, &dialog, [&dialog, action] { action(dialog); });
  dialog.DialogShow();
}

// Each slot builds its own dialogs, so a choice left checked in one test cannot reach the next.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyButtonGivesItsCode() {
    // The codes run 10 to 18, 20 to 28 and 30 to 39, leaving out 19, 29 and 38: three groups of
    // nine, hence the 27 choices expected below.
    const std::pair<const char*, int> buttons[] = {
        {"RadioButton1", 10},    {"RadioButton2", 11},     {"RadioButton3", 12},      {"RadioButton4", 13},
        {"RadioButton5", 14},    {"RadioButton6", 15},     {"RadioButton7", 16},      {"RadioButton8", 17},
        {"RadioButton9", 18},    {"rbCII_STD_OEM", 20},    {"rbCII_STD_OPTO", 21},    {"rbCII_STD_LIGHT", 22},
        {"rbCII_SIM_OEM", 23},   {"rbCII_SIM_OPTO", 24},   {"rbCII_SIM_LIGHT", 25},   {"rbCII_CT8", 26},
        {"rbCII_INKR", 27},      {"rbCII_DA", 28},         {"rbCIII_STD_OEM", 30},    {"rbCIII_STD_OPTO", 31},
        {"rbCIII_STD_LIGHT", 32}, {"rbCIII_SIM_OEM", 33},  {"rbCIII_SIM_OPTO", 34},   {"rbCIII_SIM_LIGHT", 35},
        {"rbCIII_CT8", 36},      {"rbCIII_INKR", 37},      {"rbCIII_PCM", 39},
    };
    TSubIDDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Unknown Device"));
    QCOMPARE(static_cast<int>(dialog.Choices.size()), 27);
    for (const auto& [name, code] : buttons) {
      auto* button = dialog.findChild<QRadioButton*>(name);
      QVERIFY2(button != nullptr, name);
      // The same dialog serves all the turns, so each click must also replace the choice left from
      // the turn before.
      ShowAnd(dialog, [button](TSubIDDialog& d) {
        button->click();
        d.Button1->click();
      });
      QCOMPARE(dialog.SelectedType, code);
    }
    // 38 lies in the gap between 37 and 39: a code without a button gives a null pointer.
    QCOMPARE(dialog.Choice(38), nullptr);
  }

  // --help and the man pages list the codes from the program's own table:
  // the dialog offers exactly those, under the same captions.
  void theChoicesAreTheCodesTheHelpLists() {
    TSubIDDialog dialog;
    const auto codes = DeviceTypeCodes();
    // Sizes first: a mismatch ends the test here, so the loop cannot index past the shorter list.
    QCOMPARE(dialog.Choices.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      QCOMPARE(dialog.Choices[i].second, codes[i].Code);
      QCOMPARE(dialog.Choices[i].first->text(), QString(codes[i].Name));
    }
  }

  void acceptWithoutChoosingGivesDaCi() {
    TSubIDDialog dialog;
    QCOMPARE(dialog.SelectedType, -1);
    ShowAnd(dialog, [](TSubIDDialog& d) { d.Button1->click(); });
    // 18 is the code of RadioButton9, so that choice counts when the user has clicked none.
    QCOMPARE(dialog.SelectedType, 18);
  }

  void cancelGivesZeroAndEscapeIsCancel() {
    TSubIDDialog dialog;
    // A choice is made before cancelling, so the 0 shows that Cancel overrides a checked button.
    ShowAnd(dialog, [](TSubIDDialog& d) {
      d.Choice(26)->click();
      d.Button2->click();
    });
    QCOMPARE(dialog.SelectedType, 0);
    ShowAnd(dialog, [](TSubIDDialog& d) { d.Button1->click(); });
    QCOMPARE(dialog.SelectedType, 26);  // the choice stayed checked
    // SelectedType is 26 at this point, so the 0 after Escape cannot be left over from the earlier
    // Cancel.
    ShowAnd(dialog, [](TSubIDDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    QCOMPARE(dialog.SelectedType, 0);
  }

  void choicePersistsAndTitleBarCloseKeepsTheValue() {
    TSubIDDialog dialog;
    // Closing by the title bar differs from Cancel: it leaves SelectedType as it was, here the
    // initial -1 and further down the accepted 26, where Cancel would give 0.
    ShowAnd(dialog, [](TSubIDDialog& d) { d.close(); });
    QCOMPARE(dialog.SelectedType, -1);
    ShowAnd(dialog, [](TSubIDDialog& d) {
      d.Choice(26)->click();
      d.Button1->click();
    });
    QCOMPARE(dialog.SelectedType, 26);
    // Starts false, so the check fails too if the action never runs.
    bool checkedOnShow = false;
    ShowAnd(dialog, [&checkedOnShow](TSubIDDialog& d) {
      checkedOnShow = d.Choice(26)->isChecked();
      d.close();
    });
    QVERIFY(checkedOnShow);
    QCOMPARE(dialog.SelectedType, 26);
  }

  void infoGridShowsTheCatalogueNames() {
    TAboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Info"));
    QCOMPARE(dialog.Label1->text(), QString("Velmarin Update"));
    QCOMPARE(dialog.Label4->text(), QString("1.10.07.48"));
    QCOMPARE(dialog.Label5->text(), QString("0.7.39 0.8.52sq 0.8.54sq"));
    QCOMPARE(dialog.width(), 670);
    QCOMPARE(dialog.InfoGrid->rowCount(), 11);
    QCOMPARE(dialog.InfoGrid->columnCount(), 5);
    using I = TFpgaImageId;
    // Names are looked up in the catalogue rather than spelled out, so a renamed image needs no
    // change here, while an image in the wrong cell still fails.
    auto name = [](I id) { return QString::fromStdString(FpgaImage(id).NameString); };
    const QStringList expected[8] = {
        {"", "Rev 1.1/1.2", "Rev 1.3/1.4", "Rev 1.5", "Rev 1.6"},
        {"Q4C-1034", name(I::Q4C_C1_REV11_AIO_RPD), name(I::Q4C_C2_REV13_AIO_RPD), name(I::Q4C_C3_REV15_AIO_RPD),
         name(I::Q4C_C3_REV16_AIO_RPD)},
        {"Q4S-1034", name(I::RPDFILE_VELMARIN_SIM_ALLINONE_CI), name(I::Q4S_C2_REV13_AIO_RPD),
         name(I::Q4S_C3_REV15_AIO_RPD), name(I::Q4S_C3_REV16_AIO_RPD)},
        {"Q4D-1034", name(I::RPDFILE_VELMARIN_DA_CI), name(I::RPDFILE_VELMARIN_DA_CII),
         name(I::RPDFILE_VELMARIN_DA_CIII), ""},
        {"Q4C-1023", name(I::RPDFILE_VELMARIN_COUNT8_CI), name(I::RPDFILE_VELMARIN_COUNT8_CII),
         name(I::RPDFILE_VELMARIN_COUNT8_CIII), ""},
        {"Q4C-1015", name(I::RPDFILE_VELMARIN_INKREMENTAL_CI), name(I::RPDFILE_VELMARIN_INKREMENTAL_CII),
         name(I::RPDFILE_VELMARIN_INKREMENTAL_CIII), ""},
        {"Q4V-1034", "", name(I::RPDFILE_VELMARIN_PCM_ALLINONE_CII), "", name(I::Q4V_C3_REV16_AIO_RPD)},
        {"Q4I-1034", "", "", "", name(I::Q4I_C3_REV16_AIO_RPD)},
    };
    for (int row = 0; row < 11; ++row) {
      for (int column = 0; column < 5; ++column) {
        const QTableWidgetItem* item = dialog.InfoGrid->item(row, column);
        // A cell without an item and a cell with empty text both count as empty.
        const QString text = item != nullptr ? item->text() : QString();
        // Only eight of the eleven rows have expected text; rows 8 to 10 must be empty, and the
        // test on row keeps the index inside the array.
        const QString want = row < 8 ? expected[row][column] : QString();
        QCOMPARE(text, want);
      }
    }
    QCOMPARE(name(I::Q4C_C3_REV15_AIO_RPD), name(I::Q4C_C3_REV16_AIO_RPD));
    QCOMPARE(dialog.InfoGrid->columnWidth(0), 80);
    QCOMPARE(dialog.InfoGrid->columnWidth(4), 145);
  }

  void picturesOfTheDialogsAreNotBlank() {
    TSubIDDialog subId;
    TAboutDialog about;
    // Shown with show(), not DialogShow, so the test goes on while both are open.
    subId.show();
    about.show();
    QVERIFY(test::DistinctColours(subId.grab().toImage()) > 8);
    QVERIFY(test::DistinctColours(about.grab().toImage()) > 8);
  }

  // Each dialog opens centred on its screen's free area and wholly on it, its
  // frame included; one larger than the screen (the Info dialog at 200 % on a
  // 1280x720 screen) is made to fit, its controls in a scrolled pane that
  // reaches every one of them. Run on the screen the platform gives (the
  // placement tests give each screen and scaling in turn); each dialog's
  // frame is said in a "dialog placement" line.
  void dialogsOpenCentredAndWhollyOnTheScreen() {
    TSubIDDialog subId;
    TAboutDialog about;
    for (QDialog* dialog : {static_cast<QDialog*>(&subId), static_cast<QDialog*>(&about)}) {
      // Taken before showing, because a dialog too large for the screen is made smaller when it
      // opens.
      const QSize designed = dialog->size();
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      QCoreApplication::processEvents();
      const QRect area = dialog->screen()->availableGeometry();
      const QRect frame = dialog->frameGeometry();
      const QString said = QString("dialog placement %1 frame %2,%3 %4x%5 area %6,%7 %8x%9")
                               .arg(dialog->objectName())
                               .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                               .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
      // Logged ahead of the checks, so the placement is on record even when one of them fails.
      qInfo("%s", qPrintable(said));
      QVERIFY2(area.contains(frame), qPrintable(said + ": not wholly on the screen"));
      // Left gap minus right gap. With an area 1280 wide at 0 and a frame 670 wide at 305, both
      // gaps are 305 and dx is 0. Moving the frame one pixel changes dx by 2, so the tolerance
      // allows one pixel off centre.
      const int dx = (frame.left() - area.left()) - (area.right() - frame.right());
      const int dy = (frame.top() - area.top()) - (area.bottom() - frame.bottom());
      QVERIFY2(std::abs(dx) <= 2 && std::abs(dy) <= 2, qPrintable(said + ": not centred"));
      auto* pane = dialog->findChild<QScrollArea*>("FittedPane");
      if (dialog->size() == designed) {
        QVERIFY2(pane == nullptr, qPrintable(said + ": a pane where the dialog fits"));
      } else {
        QVERIFY2(pane != nullptr, qPrintable(said + ": made smaller without a pane"));
        // The content keeps its designed size and is scrolled, not squeezed.
        QCOMPARE(pane->widget()->size(), designed);
        // Every control of the dialog is in the pane, where its scroll bars reach it.
        for (QWidget* control : pane->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
          QVERIFY(QRect(QPoint(0, 0), designed).contains(control->geometry()));
        }
        // The bar must cover at least the hidden part: a 670 wide design in a 600 wide viewport
        // needs a maximum of 70 or more.
        QVERIFY(pane->horizontalScrollBar()->maximum() >= designed.width() - pane->viewport()->width());
        QVERIFY(pane->verticalScrollBar()->maximum() >= designed.height() - pane->viewport()->height());
      }
      dialog->hide();
    }
  }
};

}  // namespace velmarin

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(velmarin::DialogsTest)
#include "dialogs_test.moc"
