// The program entry: options, the board backend, then either the main window
// with its dialogs or a run without a user on the console.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <fstream>
#include <atomic>
#include <iostream>
#include <sstream>

#include "console/console_window.h"
#include "program/display_available.h"
#include "console/parent_console.h"
#include "program/program_context.h"
#include "program/program_options.h"
#include "outputs/run_ending.h"
#include "modes/child_channel.h"
#include "platform/files/utf8_path.h"
#include "modes/unattended_run.h"
#include "program/console_program.h"
#include "program/fault_guard.h"
#include "program/program_arguments.h"
#include "platform/process/closed_output.h"
#include "platform/process/running_mark.h"
#include "platform/power/sleep_inhibitor.h"
#include "platform/process/stop_request.h"
#include "platform/process/terminal.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/control_listing.h"
#include "ui/main_form.h"
#include "ui/station_program.h"
#include "ui/dialogs/unknown_sub_id.h"
#include "ui/window_replay.h"
#include "ui/window_start.h"

namespace {

using namespace velmarin;

// The picture of the window, and with --controls its controls as text; what
// could not be written (Empty: both were).
TFailureReason SavePicture(QWidget& window, const TProgramOptions& options) {
  const std::string& file = *options.Screenshot;
  if (!window.grab().save(QString::fromStdString(file), "PNG")) {
    return {TReasonCode::PictureNotWritten, "cannot write the picture " + file};
  }
  if (!options.Controls) return {};
  std::ofstream controls(Utf8Path(*options.Controls), std::ios::binary | std::ios::trunc);
  controls << ControlListing(window);
  controls.close();
  if (controls) return {};
  return {TReasonCode::PictureNotWritten, "cannot write the control listing " + *options.Controls};
}

void ApplySteps(TForm1& form, const TStepSelection& steps) {
  form.chkUpdateFlashData->setChecked(steps.FlashData);
  form.CheckBox1->setChecked(steps.Rpd);
  form.CheckBox2->setChecked(steps.Calibration);
  form.chkUpdateFirmware->setChecked(steps.Firmware);
  form.chkVerify->setChecked(steps.Verify);
  form.chkSkipUnchanged->setChecked(steps.SkipUnchanged);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The run drawn in the window as it goes, its picture written at the end.
int PictureOfARunWithoutUser(const TProgramOptions& options, const TStopRequest& stop, TProgramContext& context) {
  const TStepSelection steps = ChosenSteps(options);
  TConsoleWindow console(std::cout, steps, options.Board, options.DeviceType.value_or(0));
  TUnattendedRun run(context.Link(), console, options, &context.SleepInhibitor());
  run.Engine().StopWhen(&stop);
  context.RecordChoices(run.Engine());
  context.HoldPassBoards(run.Engine());
  run.PressAsRecorded(context.ReplayPresses(), context.ReplayAnswers(), context.ReplayHoldsPresses());
  // The window scans the boards itself as it is created; its lines are the
  // run's first. It then shows the run as it goes.
  TForm1 form(context.Link(), context);
  ApplySteps(form, steps);
  form.RadioButtons[static_cast<std::size_t>(options.Board)]->setChecked(true);
  form.RadioButton2Click();
  const std::vector<std::string> scanned = Lines(form.Memo1->toPlainText().toStdString());
  for (const std::string& line : scanned) std::cout << line << "\n";
  std::cout.flush();
  run.NoteEarlierScan(scanned, form.Engine.Findings());
  console.Mirror(&form);
  int status = run.Run(std::cerr);
  QCoreApplication::processEvents();
  // A picture not written fails the run, and its report says why.
  const TFailureReason picture = SavePicture(form, options);
  if (!picture.Empty()) {
    std::cerr << "velmarin-update: " << picture.Sentence << "\n";
    status = 1;
  }
  return EndRun(
      &context, status, options,
      [&](int final, const TRunEnding& ending) {
        if (picture.Empty()) return run.Report(final, ending);
        TRunEnding withPicture = ending;
        withPicture.Problems.push_back("velmarin-update: " + picture.Sentence);
        if (withPicture.Reason.Empty()) withPicture.Reason = picture;
        return run.Report(final, withPicture);
      },
      std::cerr);
}

// A run without a user needs no display; a picture of it is drawn offscreen.
int RunWithoutUser(const TProgramOptions& options, const TChildRole& role, char** argv, const TStopRequest& stop) {
  int qtArgc = 1;
  if (!options.Screenshot) {
    // Qt's core alone, for the sleep lock over the system bus.
    QCoreApplication application(qtArgc, argv);
    return RunOnConsole({options, OpenSleepInhibitor, std::cout, std::cerr, &stop, StandardOutputIsTerminal(), role});
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return StartQtProgram(options, argv, [&](QApplication&, TProgramContext& context) {
    return PictureOfARunWithoutUser(options, stop, context);
  });
}

// The main window and its dialogs, until the window is closed.
int ShowMainWindow(const TProgramOptions& options, const TStopRequest& stop, QApplication& application,
                   TProgramContext& context) {
  // Waits for the boards (the 3 s after the loader, a bulk erase, EEPROM
  // retries) keep the window answering.
  context.SetEventPump([] { QApplication::processEvents(); });
  // Watching begins before the start-up scan: a board plugged in while the
  // scan runs is not missed.
  const std::unique_ptr<TBoardChanges> changes = context.WatchBoards();
  TForm1 form(context.Link(), context);
  TSubIDDialog subIdDialog(&form);
  TAboutDialog aboutDialog(&form);
  form.SubIdDialog = &subIdDialog;
  form.AboutDialog = &aboutDialog;
  form.Engine.KeepAwakeWith(&context.SleepInhibitor());
  context.SleepInhibitor().AttachWindow(static_cast<std::uintptr_t>(form.winId()));
  context.RecordChoices(form.Engine);
  context.HoldPassBoards(form.Engine);
  if (options.Steps || options.Verify || options.SkipUnchangedGiven) ApplySteps(form, ChosenSteps(options));
  // Ctrl-C or a closed terminal behind the window: a board being written is
  // finished, "update all devices" starts no further board, and the window
  // closes once no run is left.
  form.Engine.StopWhen(&stop);
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, [&] {
    if (stop.Requested() && !form.Engine.Running()) form.close();
  });
  stopWatch.start(100);

  if (!options.Screenshot) form.FollowBoards(*changes);
  int status = 0;
  // A session recorded in the window plays again in it by itself.
  if (!options.Screenshot && context.ReplayHoldsPresses() &&
      !ReplayInWindow(form, context.ReplayPresses(), context.ReplayAnswers(), std::cerr,
                      [&context] { return context.ReplayLookDue(); })) {
    return EndProgram(context, 1, std::cerr);
  }
  if (options.Screenshot) {
    QApplication::processEvents();
    if (const TFailureReason picture = SavePicture(form, options); !picture.Empty()) {
      std::cerr << "velmarin-update: " << picture.Sentence << "\n";
      return 1;
    }
    std::cout << *options.Screenshot << "\n";
  } else {
    status = application.exec();
  }
  return EndProgram(context, status, std::cerr);
}

int RunWindow(const TProgramOptions& options, const std::string& program, char** argv, const TStopRequest& stop) {
  return StartWindowProgram(options, program, argv, "the window", "--unattended updates a board without one",
                            [&](QApplication& application, TProgramContext& context) {
                              return ShowMainWindow(options, stop, application, context);
                            });
}

}  // namespace

int main(int argc, char** argv) {
  // While it runs the installer replaces none of its files.
  KeepRunningWhenOutputCloses();
  const std::unique_ptr<TRunningMark> running = MarkProgramRunning();
  return RunGuarded("velmarin-update", std::cerr, [&](TGuardedMain& guard) {
    // First, before any thread: from here on the stop signals are requests.
    // A list (watched or not) writes no board: it just ends.
    std::atomic<bool> writesBoards{false};
    TStopRequest stop([&writesBoards] {
      if (writesBoards) std::cerr << "velmarin-update: stopping after the board(s) being written; no further board is started\n";
    });
    UseParentConsole();
    // Options are checked before anything starts and before any board is touched.
    // The flags a parent gives the run of one board are not options for people.
    const std::vector<std::string> command = ProgramArguments(argc, argv);
    std::vector<std::string> arguments(command.begin() + (command.empty() ? 0 : 1), command.end());
    std::string roleError;
    const TChildRole role = TakeChildRole(arguments, roleError);
    TProgramOptions options = ParseProgramOptions(arguments);
    if (options.Error.empty()) options.Error = roleError;
    if (const std::optional<int> status = AnswerCommandLine(options, TProgramKind::Window, std::cout, std::cerr)) {
      return *status;
    }
    guard.RunBegun = true;
    writesBoards = !options.List;
    // A session recorded without a user replays without one.
    if (options.Replay && !options.Screenshot && RecordedFront(*options.Replay) == "unattended") options.Unattended = true;
    const std::string program = command.empty() ? std::string() : command.front();
    if (options.Station) return RunStationWindow(options, program, argv, stop);
    return options.Unattended || options.List ? RunWithoutUser(options, role, argv, stop)
                                              : RunWindow(options, program, argv, stop);
  });
}
