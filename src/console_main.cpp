// The console updater: the unattended runs of the window's program, with the
// same options and the same run, and no window at all.
#include <iostream>
#include <string>
#include <vector>

#include "app/program_options.h"
#include "app/unattended_run.h"
#include "platform/sleep_inhibitor.h"
#include "sim/board_sets.h"

int main(int argc, char** argv) {
  using namespace velmarin;
  const TProgramOptions options =
      ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), TProgramKind::Console);
  if (!options.Error.empty()) {
    std::cerr << "velmarin-update: " << options.Error << "\n";
    return 2;
  }
  if (options.Help) {
    std::cout << ProgramHelp(TProgramKind::Console);
    return 0;
  }
  if (options.ListSets) {
    for (const sim::TBoardSet& set : sim::BoardSets()) std::cout << set.Name << "  " << set.Description << "\n";
    return 0;
  }
  return RunOnConsole(options, OpenSleepInhibitor, std::cout, std::cerr);
}
