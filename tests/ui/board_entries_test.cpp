// The window's board list on a board folder that another program shares:
// each entry names one board, a board the other program holds is listed as
// held at its place, and Update writes the board its entry shows, or none.
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/files/folder_hold.h"
#include "program/program_context.h"
#include "program/program_options.h"
#include "run/board_scan.h"
#include "run/update_engine.h"
#include "support/file_bytes.h"
#include "support/rigs/awake_anyway.h"
#include "support/rigs/modal_answerer.h"
#include "support/temporary_folder.h"
#include "ui/dialogs/unknown_sub_id.h"
#include "ui/main_form.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// The rack's boards by their files: board0.vboard is the board at 1-1, ...
const char* const kIdents[4] = {"2013-Q4C-1034-6-1402", "2008-Q4S-1034-3-0388", "2006-Q4D-1034-0-0017",
                                "2012-Q4C-1023-3-0150"};

std::string BoardFile(int n) { return "board" + std::to_string(n) + ".vboard"; }

TProgramOptions OnFolder(const fs::path& folder) {
  TProgramOptions options;
  options.Simulate = true;
  options.SetName = "rack";
  options.SimulateDir = folder.string();
  options.VirtualTime = true;
  return options;
}

// The program's window on the folder, set up as the program sets it up; the
// boards `held` (by their files' numbers) are held by another program while
// the window scans.
struct TWindowOnFolder {
  TProgramContext Context;
  std::vector<std::unique_ptr<TFolderHold>> Holds;
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TSubIDDialog> SubId;

  TWindowOnFolder(const fs::path& folder, const std::vector<int>& held) : Context(OnFolder(folder), test::OpenAwakeAnyway) {
    for (const int number : held) {
      THoldResult result = THoldResult::Failed;
      Holds.push_back(HoldInFolder(folder.string(), static_cast<std::uint32_t>(number), result));
      if (result != THoldResult::Held) qFatal("no hold on board %d", number);
    }
    Context.SetEventPump([] { QApplication::processEvents(); });
    Form = std::make_unique<TForm1>(Context.Link(), Context);
    SubId = std::make_unique<TSubIDDialog>(Form.get());
    Form->SubIdDialog = SubId.get();
    Context.HoldPassBoards(Form->Engine);
  }
  QStringList Log() const { return Form->Memo1->toPlainText().split('\n'); }
};

struct TEntryCase {
  const char* Name;
  std::vector<int> Held;            // held by another program during the scan, let go before Update
  std::vector<const char*> Scan;    // the scan's lines
  int Entry;                        // checked, then Update
  int Written;                      // the board file Update writes; -1: none
  int TakenAway;                    // the board file taken out between scan and Update; -1: none
  const char* Reason;               // why the run failed; nullptr: it did not
};

}  // namespace

class BoardEntriesTest : public QObject {
  Q_OBJECT

 private slots:
  void eachEntryIsOneBoardAndUpdateWritesIt() {
    const TEntryCase cases[] = {
        {"the board at 1-1 held: entry 1 is the board at 1-2",
         {0},
         {"Board 0 at 1-1 is held by another program (32)", "Found board 1...", "Found board 2...", "Found board 3..."},
         1, 1, -1, nullptr},
        {"the board at 1-2 held: entry 2 is the board at 1-3",
         {1},
         {"Found board 0...", "Board 1 at 1-2 is held by another program (32)", "Found board 2...", "Found board 3..."},
         2, 2, -1, nullptr},
        {"the boards at 1-1 and 1-3 held: entry 3 is the board at 1-4",
         {0, 2},
         {"Board 0 at 1-1 is held by another program (32)", "Found board 1...",
          "Board 2 at 1-3 is held by another program (32)", "Found board 3..."},
         3, 3, -1, nullptr},
        {"the board of entry 2 taken away before Update: no board is written",
         {},
         {"Found board 0...", "Found board 1...", "Found board 2...", "Found board 3..."},
         2, -1, 2, "no board at place 1-3"},
        {"the board at 1-1 held, the board of entry 1 taken away before Update",
         {0},
         {"Board 0 at 1-1 is held by another program (32)", "Found board 1...", "Found board 2...", "Found board 3..."},
         1, -1, 1, "no board at place 1-2"},
    };
    for (const TEntryCase& c : cases) {
      qInfo("%s", c.Name);
      test::TTemporaryFolder folder("velmarin-window-entries");
      std::map<int, std::string> before;
      {
        TProgramContext maker(OnFolder(folder.Path), test::OpenAwakeAnyway);  // the rack's files, made at once
        QVERIFY2(maker.Error().empty(), maker.Error().c_str());
      }
      for (int n = 0; n < 4; ++n) before[n] = test::FileBytes(folder.Path / BoardFile(n));

      TWindowOnFolder w(folder.Path, c.Held);
      QStringList expected;
      for (const char* line : c.Scan) expected << line;
      QCOMPARE(w.Log().mid(0, 4), expected);
      // Each entry is the board at its position among the rack's boards: a
      // found one with its ident, a held one listed as held; no board twice.
      std::set<QString> captions;
      for (int n = 0; n < 4; ++n) {
        QRadioButton* button = w.Form->RadioButtons[static_cast<std::size_t>(n)];
        const bool held = std::find(c.Held.begin(), c.Held.end(), n) != c.Held.end();
        QCOMPARE(button->isEnabled(), !held);
        QCOMPARE(button->text(), held ? QString("Board held by another program")
                                      : QString::fromStdString(BoardCaption(kIdents[n])));
        QVERIFY(captions.insert(button->text()).second || held);
      }

      w.Holds.clear();  // the other program lets go
      if (c.TakenAway >= 0) fs::remove(folder.Path / BoardFile(c.TakenAway));
      // The FPGA image alone: it changes every board of the rack.
      w.Form->chkUpdateFlashData->setChecked(false);
      w.Form->CheckBox1->setChecked(true);
      w.Form->CheckBox2->setChecked(false);
      w.Form->chkUpdateFirmware->setChecked(false);
      QTest::mouseClick(w.Form->RadioButtons[static_cast<std::size_t>(c.Entry)], Qt::LeftButton, {}, QPoint(5, 8));
      QCOMPARE(w.Form->CheckedBoard(), c.Entry);
      test::TModalAnswerer user;
      user.Then(QMessageBox::Ok);  // the warning
      user.Then(QMessageBox::Ok);  // the closing message
      QTest::mouseClick(w.Form->Button1, Qt::LeftButton);
      QCOMPARE(user.Pending(), std::size_t{0});
      const QStringList log = w.Log();
      if (c.Reason != nullptr) {
        QCOMPARE(QString::fromStdString(user.Texts.back()),
                 QString(kFailedText) + "\n\n" + QString(c.Reason));
        QVERIFY2(log.contains(QString("   ") + c.Reason), qPrintable(log.join('\n')));
        QVERIFY(w.Form->Engine.UpdateFailed());
      } else {
        QCOMPARE(QString::fromStdString(user.Texts.back()).left(25), QString("Update successfully ended"));
      }
      QVERIFY(w.Context.Finish().Empty());
      for (int n = 0; n < 4; ++n) {
        const fs::path file = folder.Path / BoardFile(n);
        if (n == c.TakenAway) {
          QVERIFY2(!fs::exists(file), "a board taken away was written back");
        } else if (n == c.Written) {
          QVERIFY2(test::FileBytes(file) != before[n], "the entry's board was not written");
        } else {
          QVERIFY2(test::FileBytes(file) == before[n], qPrintable("another board was written: " + QString::fromStdString(BoardFile(n))));
        }
      }
    }
  }
};

}  // namespace velmarin

QTEST_MAIN(velmarin::BoardEntriesTest)
#include "board_entries_test.moc"
