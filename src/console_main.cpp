// The console updater: the unattended runs of the window's program, with the
// same options and the same run, and no window at all.
#include <atomic>
#include <memory>
#include <iostream>
#include <string>
#include <vector>

#include "console/parent_console.h"
#include "program/program_options.h"
#include "modes/child_channel.h"
#include "outputs/message_lines.h"
#include "program/console_program.h"
#include "program/fault_guard.h"
#include "program/program_arguments.h"
#include "platform/process/closed_output.h"
#include "platform/process/running_mark.h"
#include "platform/power/sleep_inhibitor.h"
#include "platform/process/stop_request.h"
#include "platform/process/terminal.h"

int main(int argc, char** argv) {
  using namespace velmarin;
  // While it runs the installer replaces none of its files.
  KeepRunningWhenOutputCloses();
  const std::unique_ptr<TRunningMark> running = MarkProgramRunning();
  return RunGuarded("velmarin-update", std::cerr, [&](TGuardedMain& guard) {
    // On Windows: a console shows the program's UTF-8 text as such.
    UseParentConsole();
    // The lines for people besides the output, the stop notice among them:
    // standard error, or above a view the terminal shows (a station's).
    TMessageLines messages(std::cerr);
    // First, before any thread: from here on the stop signals are requests.
    // A list (watched or not) writes no board: it just ends.
    std::atomic<bool> writesBoards{false};
    TStopRequest stop([&writesBoards, &messages] {
      if (writesBoards) messages.Say("velmarin-update: stopping after the board(s) being written; no further board is started");
    });
    // The flags a parent gives the run of one board are not options for people.
    const std::vector<std::string> command = ProgramArguments(argc, argv);
    std::vector<std::string> arguments(command.begin() + (command.empty() ? 0 : 1), command.end());
    std::string roleError;
    const TChildRole role = TakeChildRole(arguments, roleError);
    TProgramOptions options = ParseProgramOptions(arguments, TProgramKind::Console);
    if (options.Error.empty()) options.Error = roleError;
    if (const std::optional<int> status = AnswerCommandLine(options, TProgramKind::Console, std::cout, std::cerr)) {
      return *status;
    }
    guard.RunBegun = true;
    writesBoards = !options.List;
    return RunOnConsole(
        {options, OpenSleepInhibitor, std::cout, std::cerr, &stop, StandardOutputIsTerminal(), role, &messages});
  });
}
