#pragma once
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

// What the command line asks for. The tool itself is interactive; these
// options choose the boards it talks to and serve unattended checks.
struct TProgramOptions {
  bool Help = false;
  bool Simulate = false;
  bool ListSets = false;
  std::string SetName;  // the virtual board set; empty: the default set
  std::optional<std::string> Screenshot;
  std::string Error;  // not empty: the command line is wrong, say this and exit with 2
};

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);
std::string ProgramHelp();

}  // namespace velmarin
