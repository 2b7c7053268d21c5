// Sessions recorded in the window: replayed without it, and in it.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <sstream>

#include "app/program_context.h"
#include "app/unattended_run.h"
#include "app/update_sequence.h"
#include "platform/recording/session_recording.h"
#include "support/modal_answerer.h"
#include "support/temporary_folder.h"
#include "ui/main_form.h"
#include "ui/unknown_sub_id.h"
#include "ui/window_replay.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

class TAwakeAnyway final : public TSleepInhibitor {
 public:
  bool Hold(const std::string&) override { return true; }
  void Release() override {}
};
std::unique_ptr<TSleepInhibitor> OpenAwakeAnyway(TDebugSink&) { return std::make_unique<TAwakeAnyway>(); }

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
    Context.RecordChoices(Form.Sequence);
  }
  QStringList Log() const { return Form.Memo1->toPlainText().split('\n'); }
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
    };
    for (const TCase& c : {TCase{"standard-cii", true}, TCase{"two", false}}) {
      const fs::path file = folder.Path / (std::string(c.Set) + ".vrec");
      QStringList shown;
      {
        TWindowProgram program(Recording(c.Set, file));
        if (c.Press) {
          test::TModalAnswerer user;
          user.Then(QMessageBox::Ok);
          user.Then(QMessageBox::Ok);
          QTest::mouseClick(program.Form.Button1, Qt::LeftButton);
          QCOMPARE(user.Pending(), std::size_t{0});
        }
        shown = program.Log();
        program.Form.close();
        QCOMPARE(QString::fromStdString(program.Context.Finish()), QString());
      }
      QVERIFY(shown.contains("*** Finished ***") == c.Press);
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
      QCOMPARE(QString::fromStdString(program.Context.Finish()), QString());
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
};

}  // namespace velmarin

QTEST_MAIN(velmarin::WindowRecordingTest)
#include "window_recording_test.moc"
