// Sessions recorded in the window: replayed without it, and in it.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <sstream>

#include "run/board_changes.h"
#include "program/program_context.h"
#include "modes/unattended_run.h"
#include "program/console_program.h"
#include "run/update_engine.h"
#include "recording/session_recording.h"
#include "sim/sets/board_profile.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/awake_anyway.h"
#include "support/rigs/modal_answerer.h"
#include "support/temporary_folder.h"
#include "ui/main_form.h"
#include "ui/dialogs/unknown_sub_id.h"
#include "ui/window_replay.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using test::OpenAwakeAnyway;

QStringList Lines(const std::string& text) { return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts); }

// The program's window, set up as the program sets it up, on the given boards
// or a recording.
struct TWindowProgram {
  TProgramContext Context;
  TForm1 Form;
  TSubIDDialog SubId;
  explicit TWindowProgram(const TProgramOptions& options)
      : Context(options, OpenAwakeAnyway), Form(Context.Link(), Context), SubId(&Form) {
    Form.SubIdDialog = &SubId;
    Context.RecordChoices(Form.Engine);
  }
  QStringList Log() const { return Form.Memo1->toPlainText().split('\n'); }
};

// The program's window following the boards plugged in and out, set up as
// the program sets it up: its waits run the window's events, and watching
// begins before the start-up scan.
struct TFollowingWindow {
  TProgramContext Context;
  std::unique_ptr<TBoardChanges> Changes;
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TSubIDDialog> SubId;
  std::function<void()> AtPump;
  explicit TFollowingWindow(const TProgramOptions& options) : Context(options, OpenAwakeAnyway) {
    Context.SetEventPump([this] {
      QApplication::processEvents();
      if (AtPump) AtPump();
    });
    Changes = Context.WatchBoards();
    Form = std::make_unique<TForm1>(Context.Link(), Context);
    SubId = std::make_unique<TSubIDDialog>(Form.get());
    Form->SubIdDialog = SubId.get();
    Context.RecordChoices(Form->Engine);
    Form->FollowBoards(*Changes);
  }
  QStringList Log() const { return Form->Memo1->toPlainText().split('\n'); }
  // A second-generation Standard board at the bus's next place.
  void PlugBoard() {
    sim::TVirtualBus& bus = *Context.Bus();
    const sim::TBoardProfile& profile = *sim::FindProfile("standard-cii");
    sim::TVirtualBoardSpec spec;
    spec.Name = sim::BoardInstanceName(bus.Boards().size());
    spec.FirmwareVersion = profile.FirmwareVersion;
    sim::ApplyProfile(bus.AddBoard(spec), profile);
  }
};

TProgramOptions Recording(const char* set, const fs::path& file) {
  TProgramOptions options;
  options.Simulate = true;
  options.SetName = set;
  options.VirtualTime = true;
  options.Record = file.string();
  return options;
}

// The log lines of an unattended replay, without its questions, answers and
// closing messages (which the window shows as dialogs).
QStringList ReplayedUnattended(const fs::path& file, int& status, std::string& errors) {
  QStringList messages;
  for (const char* text : {kSuccessText, kFailedText}) messages << QString(text).split("\r\n");
  TProgramOptions options;
  options.Replay = file.string();
  options.Unattended = true;
  std::ostringstream out, err;
  status = RunOnConsole(options, OpenAwakeAnyway, out, err);
  errors = err.str();
  QStringList lines;
  for (const QString& line : Lines(out.str())) {
    if (!line.startsWith("Question: ") && !line.startsWith("Answer: ") && !messages.contains(line)) lines << line;
  }
  return lines;
}

}  // namespace

class WindowRecordingTest : public QObject {
  Q_OBJECT

 private slots:
  // Update pressed in the window, the warning and the closing message
  // answered, the window closed: the recording replays without a window to
  // the same lines, with status 0 and nothing said on standard error.
  void aWindowSessionReplaysUnattended() {
    test::TTemporaryFolder folder("velmarin-window-recording");
    fs::create_directories(folder.Path);
    struct TCase {
      const char* Set;
      bool Press;
      bool SkipUnchanged;  // "Skip unchanged contents" ticked before Update is pressed
    };
    for (const TCase& c : {TCase{"standard-cii", true, false}, TCase{"two", false, false},
                           TCase{"standard-ci", true, true}}) {
      const fs::path file = folder.Path / (std::string(c.Set) + ".vrec");
      QStringList shown;
      {
        TWindowProgram program(Recording(c.Set, file));
        program.Form.chkSkipUnchanged->setChecked(c.SkipUnchanged);
        if (c.Press) {
          test::TModalAnswerer user;
          user.Then(QMessageBox::Ok);
          user.Then(QMessageBox::Ok);
          QTest::mouseClick(program.Form.Button1, Qt::LeftButton);
          QCOMPARE(user.Pending(), std::size_t{0});
        }
        shown = program.Log();
        program.Form.close();
        QCOMPARE(QString::fromStdString(program.Context.Finish().Sentence), QString());
      }
      QVERIFY(shown.contains("*** Finished ***") == c.Press);
      // The box ticked, the configuration device was compared before it was
      // written; a replay that wrote it at once would depart from the recording.
      const bool compared =
          std::any_of(shown.begin(), shown.end(), [](const QString& line) {
            return line.startsWith("   the configuration device differs from 0x");
          });
      QCOMPARE(compared, c.SkipUnchanged);
      int status = -1;
      std::string errors;
      const QStringList replayed = ReplayedUnattended(file, status, errors);
      QCOMPARE(QString::fromStdString(errors), QString());
      QCOMPARE(status, 0);
      QCOMPARE(replayed, shown);
    }
  }

  // The recording of a window session played in the window: the window
  // presses Update by itself, with the recorded board and steps, answers as
  // the user did, shows the same lines and closes.
  void aWindowSessionPlaysAgainInTheWindow() {
    test::TTemporaryFolder folder("velmarin-window-recording");
    fs::create_directories(folder.Path);
    const fs::path file = folder.Path / "session.vrec";
    QStringList shown;
    {
      TWindowProgram program(Recording("two", file));
      QTest::mouseClick(program.Form.RadioButtons[1], Qt::LeftButton, {}, QPoint(5, 8));
      program.Form.CheckBox1->setChecked(false);  // Flashdata alone
      test::TModalAnswerer user;
      user.Then(QMessageBox::Ok);
      user.Then(QMessageBox::Ok);
      QTest::mouseClick(program.Form.Button1, Qt::LeftButton);
      QCOMPARE(user.Pending(), std::size_t{0});
      shown = program.Log();
      QCOMPARE(QString::fromStdString(program.Context.Finish().Sentence), QString());
    }
    QVERIFY(shown.contains("   Opening board 1"));
    QVERIFY(!shown.contains("*** Update RPD ***"));
    QCOMPARE(RecordedFront(file.string()), std::string("window"));

    TProgramOptions options;
    options.Replay = file.string();
    TWindowProgram replay(options);
    replay.Context.SetEventPump([] { QApplication::processEvents(); });
    std::ostringstream errors;
    QVERIFY(ReplayInWindow(replay.Form, replay.Context.ReplayPresses(), replay.Context.ReplayAnswers(), errors));
    QTRY_VERIFY_WITH_TIMEOUT(!replay.Form.isVisible(), 120000);
    QCOMPARE(replay.Log(), shown);
    QVERIFY(!replay.Context.ReplayMismatched());
    QCOMPARE(QString::fromStdString(errors.str()), QString());
  }

  // Boards plugged in and pulled out while the window is idle, and one
  // plugged in during a run: the recording keeps the looks that saw them,
  // and the window plays them again where they came, with the same lines
  // and the same scans after them.
  void boardsPluggedInAndOutPlayAgainInTheWindow() {
    test::TTemporaryFolder folder("velmarin-window-recording");
    fs::create_directories(folder.Path);
    const fs::path file = folder.Path / "plugging.vrec";
    QStringList shown;
    {
      TFollowingWindow program(Recording("two", file));
      program.PlugBoard();  // at 1-3
      QTRY_VERIFY_WITH_TIMEOUT(program.Log().contains("Board plugged in at 1-3"), 30000);
      QVERIFY(program.Form->RadioButtons[2]->isEnabled());
      // Board 2, the new one, gets its RPD; a fourth board comes meanwhile.
      QTest::mouseClick(program.Form->RadioButtons[2], Qt::LeftButton, {}, QPoint(5, 8));
      program.Form->chkUpdateFlashData->setChecked(false);
      bool plugged = false;
      program.AtPump = [&] {
        if (plugged || !program.Form->Memo1->toPlainText().contains("*** Update RPD ***")) return;
        plugged = true;
        program.PlugBoard();  // at 1-4
      };
      test::TModalAnswerer user;
      user.Then(QMessageBox::Ok);
      user.Then(QMessageBox::Ok);
      QTest::mouseClick(program.Form->Button1, Qt::LeftButton);
      QCOMPARE(user.Pending(), std::size_t{0});
      QVERIFY(plugged);
      QVERIFY(program.Log().contains("Board plugged in at 1-4"));
      program.Context.Bus()->Unplug("1-1");
      QTRY_VERIFY_WITH_TIMEOUT(program.Log().contains("Board removed from 1-1"), 30000);
      shown = program.Log();
      program.Form->close();
      QCOMPARE(QString::fromStdString(program.Context.Finish().Sentence), QString());
    }
    QVERIFY(shown.indexOf("Board plugged in at 1-3") < shown.indexOf("*** Finished ***"));
    QVERIFY(shown.indexOf("Board plugged in at 1-4") > shown.indexOf("*** Finished ***"));
    const TSession session = ReadSession(file.string());
    QCOMPARE(QString::fromStdString(session.Error), QString());
    const auto looks = std::count_if(session.Records.begin(), session.Records.end(), [](const TSessionRecord& r) {
      return r.Kind == TSessionRecord::TKind::Present;
    });
    QVERIFY2(looks >= 4, std::to_string(looks).c_str());  // the first, and three that found a change

    TProgramOptions options;
    options.Replay = file.string();
    TFollowingWindow replay(options);
    std::ostringstream errors;
    QVERIFY(ReplayInWindow(*replay.Form, replay.Context.ReplayPresses(), replay.Context.ReplayAnswers(), errors,
                           [&replay] { return replay.Context.ReplayLookDue(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!replay.Form->isVisible(), 120000);
    QCOMPARE(replay.Log(), shown);
    QVERIFY(!replay.Context.ReplayMismatched());
    QCOMPARE(QString::fromStdString(errors.str()), QString());
    // The window ends listing what the recorded window listed last.
    QVERIFY(!replay.Form->RadioButtons[3]->isEnabled());
    QCOMPARE(replay.Form->RadioButtons[2]->text().left(9), QString("Velmarin "));

    // And without a window, the same lines.
    int status = -1;
    std::string unattendedErrors;
    QCOMPARE(ReplayedUnattended(file, status, unattendedErrors), shown);
    QCOMPARE(QString::fromStdString(unattendedErrors), QString());
    QCOMPARE(status, 0);
  }
};

}  // namespace velmarin

QTEST_MAIN(velmarin::WindowRecordingTest)
#include "window_recording_test.moc"
