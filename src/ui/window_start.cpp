/*
 * Brings up Qt and hands control to run, whose result becomes the return value. The display is
 * checked before QApplication exists; a display problem and a context error both go through
 * SayAndEndWithoutBoards and return 2 without calling run.
 */
#include "ui/window_start.h"

#include <QApplication>
#include <iostream>

#include "outputs/run_ending.h"
#include "platform/power/sleep_inhibitor.h"
#include "program/program_context.h"
#include "ui/bundled_fonts.h"
#include "ui/window_platform.h"

namespace velmarin {

int StartWindowProgram(const TProgramOptions& options, const std::string& program, char** argv,
                       const std::string& windowName, const std::string& noDisplayHint,
                       const std::function<int(QApplication&, TProgramContext&)>& run) {
  // Set before QApplication reads it; the check below then judges the offscreen platform, and
  // still fails if that plugin is not installed.
  if (options.Screenshot && !WindowProblem(program).empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (const std::string problem = WindowProblem(program); !problem.empty()) {
    const std::string why = "no display to show " + windowName + " on (" + problem + "); " + noDisplayHint;
    SayAndEndWithoutBoards("velmarin-update: " + why, {TReasonCode::NoDisplay, why}, 2, options, std::cerr);
    return 2;
  }
  return StartQtProgram(options, argv, run);
}

int StartQtProgram(const TProgramOptions& options, char** argv,
                   const std::function<int(QApplication&, TProgramContext&)>& run) {
  // Qt is given the program name alone, so it does not parse the program's options. The count must
  // outlive the application, which keeps a reference to it.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QApplication::setApplicationName("Velmarin Update");
  LoadBundledFonts();
  TProgramContext context(options, OpenSleepInhibitor);
  if (!context.Error().empty()) {
    SayAndEndWithoutBoards("velmarin-update: " + context.Error(), context.ErrorReason(), 2, options, std::cerr);
    return 2;
  }
  return run(application, context);
}

}  // namespace velmarin
