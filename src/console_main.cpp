// The console updater: the unattended runs of the window's program, with the
// same options and the same run, and no window at all.
#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "console/parent_console.h"
#include "program/program_options.h"
#include "modes/unattended_run.h"
#include "platform/power/sleep_inhibitor.h"
#include "platform/process/stop_request.h"
#include "platform/process/terminal.h"

int main(int argc, char** argv) {
  using namespace velmarin;
  // On Windows: a console shows the program's UTF-8 text as such.
  UseParentConsole();
  // First, before any thread: from here on the stop signals are requests.
  // A list (watched or not) writes no board: it just ends.
  std::atomic<bool> writesBoards{false};
  TStopRequest stop([&writesBoards] {
    if (writesBoards) std::cerr << "velmarin-update: stopping after the board(s) being written; no further board is started\n";
  });
  const TProgramOptions options =
      ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), TProgramKind::Console);
  if (const std::optional<int> status = AnswerCommandLine(options, TProgramKind::Console, std::cout, std::cerr)) {
    return *status;
  }
  writesBoards = !options.List;
  return RunOnConsole(options, OpenSleepInhibitor, std::cout, std::cerr, &stop, StandardOutputIsTerminal());
}
