/*
 * Turns the command line into a TProgramOptions and supplies the help text. Arguments are read
 * from left to right, and the first error ends the reading with the options found so far kept.
 * Nothing here prints or exits; that is left to the caller.
 */
#include "ui/program_options.h"

#include "sim/board_sets.h"

namespace velmarin {

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
  TProgramOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Accepts both NAME=VALUE and NAME VALUE. The second form advances i, so the loop does not
    // read the value as an option of its own; "--screenshot --help" therefore takes "--help" as
    // the file name.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (argument.rfind(name + "=", 0) == 0) return argument.substr(name.size() + 1);
      if (argument == name && i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    if (argument == "--help" || argument == "-h") {
      options.Help = true;
    } else if (argument == "--simulate") {
      options.Simulate = true;
    } else if (argument.rfind("--simulate=", 0) == 0) {
      options.Simulate = true;
      // 11 is the length of "--simulate=", so "--simulate=two" gives "two".
      options.SetName = argument.substr(11);
      if (options.SetName == "list") {
        options.ListSets = true;
      } else if (sim::FindBoardSet(options.SetName) == nullptr) {
        options.Error = "unknown virtual board set '" + options.SetName + "' (--simulate=list shows the sets)";
      }
    } else if (argument == "--screenshot" || argument.rfind("--screenshot=", 0) == 0) {
      options.Screenshot = value("--screenshot");
      // A trailing "--screenshot" gives no value and "--screenshot=" an empty one; both are
      // errors.
      if (!options.Screenshot || options.Screenshot->empty()) options.Error = "--screenshot needs a file name";
    } else {
      options.Error = "unknown option '" + argument + "' (--help lists the options)";
    }
    if (!options.Error.empty()) break;
  }
  return options;
}

std::string ProgramHelp() {
  return "Usage: velmarin-update [options]\n"
         "Brings the programmable contents of Velmarin USB data-acquisition boards up to date.\n"
         "\n"
         "  --simulate            run on virtual boards (the default set)\n"
         "  --simulate=NAME       run on the virtual board set NAME\n"
         "  --simulate=list       list the virtual board sets and exit\n"
         "  --screenshot FILE     write a PNG picture of the window after the board scan and exit\n"
         "  --help                show this text\n"
         "\n"
         "Without --simulate the program looks for real boards through the board driver.\n"
         "Set VELMARIN_DEBUG to see the diagnostic lines on standard error.\n";
}

}  // namespace velmarin
