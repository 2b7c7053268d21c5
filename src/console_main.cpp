// The console updater: the unattended runs of the window's program, with the
// same options and the same run, and no window at all.
#include <iostream>
#include <string>
#include <vector>

#include "app/program_options.h"
#include "app/unattended_run.h"
#include "platform/power/sleep_inhibitor.h"
#include "platform/system/terminal.h"

int main(int argc, char** argv) {
  using namespace velmarin;
  const TProgramOptions options =
      ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), TProgramKind::Console);
  if (const std::optional<int> status = AnswerCommandLine(options, TProgramKind::Console, std::cout, std::cerr)) {
    return *status;
  }
  return RunOnConsole(options, OpenSleepInhibitor, std::cout, std::cerr, StandardOutputIsTerminal());
}
