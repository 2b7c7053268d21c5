#include "ui/station_program.h"

#include <QApplication>
#include <QBuffer>
#include <QSaveFile>
#include <QTimer>
#include <iostream>
#include <thread>

#include "platform/power/sleep_inhibitor.h"
#include "platform/process/stop_request.h"
#include "program/console_program.h"
#include "program/program_context.h"
#include "ui/control_listing.h"
#include "ui/station_window.h"
#include "ui/window_start.h"

namespace velmarin {
namespace {

// What each pass does, in words.
std::string StepsInWords(const TProgramOptions& options) {
  const TStepSelection steps = ChosenSteps(options);
  std::string words = StepsList(steps);
  words += steps.Verify ? "; the RPD step is read back" : steps.Rpd ? "; no read-back" : "";
  words += steps.SkipUnchanged ? "; each writing step compares first" : "; every byte written (--force)";
  return words;
}

std::string WatchingInWords(const TProgramOptions& options) {
  std::string at;
  for (const std::string& place : options.Places) at += (at.empty() ? " at " : ", ") + place;
  for (const std::string& serial : options.Serials) at += (at.empty() ? " with serial " : ", ") + serial;
  return "Waiting for boards" + at + ": plug a board in to update it";
}

// Written whole or not at all: a reader never sees half a picture.
bool WriteWhole(const std::string& file, const QByteArray& bytes) {
  QSaveFile out(QString::fromStdString(file));
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// The picture, and its control listing with --controls; what could not be
// written (Empty: both were).
TFailureReason SavePictures(QWidget& window, const TProgramOptions& options) {
  QByteArray picture;
  {
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    if (!window.grab().save(&buffer, "PNG") || !WriteWhole(*options.Screenshot, picture)) {
      return {TReasonCode::PictureNotWritten, "cannot write the picture " + *options.Screenshot};
    }
  }
  if (options.Controls && !WriteWhole(*options.Controls, QByteArray::fromStdString(ControlListing(window)))) {
    return {TReasonCode::PictureNotWritten, "cannot write the control listing " + *options.Controls};
  }
  return {};
}

// The station's window over the station, until the station has ended.
int ShowStation(const TProgramOptions& options, TStopRequest& stop, QApplication& application,
                TProgramContext& context) {
  TStationWindow window({options.Places, StepsInWords(options), WatchingInWords(options)});
  window.RequestStop = [&stop] { stop.Request(); };
  // The first picture that could not be written fails the station.
  TFailureReason picturesFailed;
  if (options.Screenshot) {
    window.Shown = [&](const TStationEvent& event) {
      const auto* step = std::get_if<station_event::TStepRunning>(&event);
      const bool changed = (step != nullptr && step->Percent < 0) ||
                           std::holds_alternative<station_event::TPassBegun>(event) ||
                           std::holds_alternative<station_event::TPassStarted>(event) ||
                           std::holds_alternative<station_event::TPassEnded>(event) ||
                           std::holds_alternative<station_event::TBoardTakenOut>(event) ||
                           std::holds_alternative<station_event::TCounts>(event) ||
                           std::holds_alternative<station_event::TStopping>(event) ||
                           std::holds_alternative<station_event::TStationEnded>(event);
      if (!changed) return;
      if (const TFailureReason failed = SavePictures(window, options); !failed.Empty() && picturesFailed.Empty()) {
        picturesFailed = failed;
      }
    };
  }
  window.show();
  PlaceStationWindow(window);
  TStationWindowObserver observer(window);
  // The station runs on a thread of its own, its passes each in a run of the
  // program; the window shows its events as they come.
  const TConsoleProgram program{options, OpenSleepInhibitor, std::cout, std::cerr, &stop, false, {}};
  TStationEnding ending;
  std::thread station([&] {
    ending = RunStationToItsEnd(program, context, {&observer});
    QMetaObject::invokeMethod(&window, [&window] { window.StationEnded(); }, Qt::QueuedConnection);
  });
  application.exec();
  station.join();
  // Anything the station told after the window's end was drawn. The report
  // is written after the last picture, and says whether the pictures were.
  QCoreApplication::processEvents();
  if (options.Screenshot && picturesFailed.Empty()) picturesFailed = SavePictures(window, options);
  return ending(picturesFailed);
}

}  // namespace

int RunStationWindow(const TProgramOptions& options, const std::string& program, char** argv, TStopRequest& stop) {
  return StartWindowProgram(options, program, argv, "the station's window",
                            "velmarin-update-cli --station runs the station on the console",
                            [&](QApplication& application, TProgramContext& context) {
                              return ShowStation(options, stop, application, context);
                            });
}

}  // namespace velmarin
