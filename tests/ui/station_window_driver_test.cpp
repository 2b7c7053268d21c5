// The station's window on the boards of the test's bus (on Windows the
// fake board driver's interface list, under wine): the station's own code
// runs as velmarin-update --station runs it, on a thread of its own, each
// board updated by a run of the console updater on a board folder at the
// same places. The tiles follow the boards plugged in and out, and Stop in
// the middle of a pass ends the station as Ctrl-C does: the pass ends,
// nothing new begins, the window closes.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "modes/parallel_run.h"
#include "modes/station_run.h"
#include "platform/process/child_process.h"
#include "program/program_options.h"
#include "run/board_changes.h"
#include "sim/sets/board_sets.h"
#include "support/occurrences.h"
#include "support/rigs/sim_rig.h"
#include "support/temporary_folder.h"
#include "ui/station_window.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// The console updater as the build names it; under wine, a host path.
std::string ConsoleProgram() {
  std::string path = VELMARIN_CONSOLE_PROGRAM;
  if (path.ends_with(".exe") && !path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& c : path) c = c == '/' ? '\\' : c;
  }
  return path;
}

int RunToEnd(const std::vector<std::string>& arguments) {
  std::string error;
  std::unique_ptr<TChildProcess> child = StartChildProcess(ConsoleProgram(), arguments, error);
  if (!child) return -2;
  char buffer[4096];
  while (child->Read(buffer, sizeof buffer) > 0) {
  }
  while (child->ReadErrors(buffer, sizeof buffer) > 0) {
  }
  return child->Wait();
}

class StationWindowDriverTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowFollowsTheBoardsAndStopEndsItAsCtrlCDoes() {
    test::TTemporaryFolder folder("velmarin-station-window-driver");
    fs::create_directories(folder.Path);
    const fs::path boards = folder.Path / "boards";
    QCOMPARE(RunToEnd({"--simulate=rack", "--simulate-dir=" + boards.string(), "--place=9-9"}), 1);

    test::TSimRig rig;
    sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("rack"));
    rig.Bus.Unplug("1-2");
    rig.Bus.Unplug("1-4");
    TBoardChanges changes(rig.Platform.Devices);
    const std::unique_ptr<TStationWatch> watch = WatchBoardChanges(changes);
    const TProgramOptions options =
        ParseProgramOptions({"--station", "--simulate-dir=" + boards.string(), "--virtual-time", "--steps=flashdata",
                             "--place=1-1", "--place=1-2", "--place=1-3", "--place=1-4"},
                            TProgramKind::Window);
    QCOMPARE(QString::fromStdString(options.Error), QString());

    TStationWindow window({options.Places, "flashdata", "Waiting for boards"});
    std::atomic<bool> stop{false};
    window.RequestStop = [&stop] { stop = true; };
    // The story, on the window's thread as its tiles change: 1-2 plugged
    // in once 1-1 and 1-3 are updated; then 1-1 pulled out and, once its
    // tile waits, plugged in again; Stop once its new pass is under way.
    std::mutex plugging;
    std::vector<std::function<void()>> due;  // under plugging: done on the station's thread
    std::vector<std::string> seen;           // each tile's state as it changed: "1-1 updated"
    int step = 0;
    const auto state = [&](const char* place) { return window.Tile(place)->State->text().toStdString(); };
    window.Shown = [&](const TStationEvent&) {
      for (const char* place : {"1-1", "1-2", "1-3", "1-4"}) {
        const std::string now = std::string(place) + " " + state(place);
        const auto last = std::find_if(seen.rbegin(), seen.rend(),
                                       [&](const std::string& s) { return s.rfind(place, 0) == 0; });
        if (last == seen.rend() || *last != now) seen.push_back(now);
      }
      const std::lock_guard<std::mutex> lock(plugging);
      if (step == 0 && state("1-1") == "updated" && state("1-3") == "updated") {
        ++step;
        due.push_back([&] { rig.Bus.Plug("1-2"); });
      } else if (step == 1 && state("1-2") == "updated") {
        ++step;
        due.push_back([&] { rig.Bus.Unplug("1-1"); });
      } else if (step == 2 && state("1-1") == "waiting") {
        ++step;
        due.push_back([&] { rig.Bus.Plug("1-1"); });
      } else if (step == 3 && state("1-1") == "updating" &&
                 !window.Tile("1-1")->Step->text().isEmpty() && window.Tile("1-1")->Step->text() != "starting") {
        ++step;
        window.StopButton->click();
      }
    };
    window.show();

    TStationMachine machine;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    machine.StopRequested = [&] { return stop.load() || std::chrono::steady_clock::now() > giveUp; };
    machine.NowMs = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
    machine.Pause = [&](std::uint32_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::vector<std::function<void()>> now;
      {
        const std::lock_guard<std::mutex> lock(plugging);
        now.swap(due);
      }
      for (auto& plug : now) plug();
    };
    TStationWindowObserver observer(window);
    TStationSetting setting{options, ConsoleProgram(), false};
    setting.Observers = {&observer};
    std::ostringstream out;
    std::ostringstream errors;
    TParallelReport report;
    int status = -1;
    std::thread station([&] {
      status = RunStation(setting, *watch, machine, out, errors, &report);
      QMetaObject::invokeMethod(&window, [&window] { window.StationEnded(); }, Qt::QueuedConnection);
    });
    while (window.isVisible()) QTest::qWait(50);
    station.join();

    const std::string output = out.str();
    QCOMPARE(step, 4);
    QCOMPARE(status, 0);
    QVERIFY2(output.find("4 boards: 4 updated, 0 failed") != std::string::npos, output.c_str());
    QVERIFY2(output.find("station: stopping") != std::string::npos, output.c_str());
    QCOMPARE(test::Occurrences(output, "[1-1] updated\n"), std::size_t{2});
    QVERIFY2(output.find("[1-4]") == std::string::npos, output.c_str());
    // The tiles told the same story: 1-1 updated, waiting once pulled out,
    // updating and updated again; 1-4 never had a board.
    std::vector<std::string> at11;
    for (const std::string& s : seen) {
      if (s.rfind("1-1 ", 0) == 0) at11.push_back(s.substr(4));
    }
    const std::vector<std::string> expected{"waiting", "updating", "updated", "waiting", "updating", "updated"};
    QVERIFY2(at11 == expected, output.c_str());
    QCOMPARE(state("1-4"), std::string("waiting"));
    QCOMPARE(state("1-3"), std::string("updated"));
    QCOMPARE(window.Places().Updated(), 4);
    QVERIFY(!window.StopButton->isEnabled());
    // Watching opened no board of the bus's.
    for (sim::TVirtualBoard* board : rig.Bus.Boards()) QCOMPARE(board->OpensTried, 0);
  }
};

}  // namespace
}  // namespace velmarin

QTEST_MAIN(velmarin::StationWindowDriverTest)
#include "station_window_driver_test.moc"
