/*
 * Turns the argument list into one options object and supplies the help text. The parser reads
 * from left to right and stops at the first problem, which it leaves as text in Error; callers
 * must look there before using any other field. Rules that involve several options are checked
 * after the loop, so the order in which options are given does not matter to them.
 */
#include "app/program_options.h"

#include <sstream>

#include "sim/board_sets.h"

namespace velmarin {
namespace {

// Digits with an optional leading minus; a plus sign or a space is refused. On false, value may
// already be changed: "12x" leaves 12 in it, so callers must not use it then.
bool ParseInt(const std::string& text, int& value) {
  // Six characters at most keep the result between -99999 and 999999, so the multiplication below
  // cannot overflow an int.
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  // A minus sign alone has no digits and is no number.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  return true;
}

// Steps may come in any order and repeat without effect. An empty item between commas is an
// unknown step, so "rpd,,firmware" is refused, while a single trailing comma is not seen: getline
// yields no item after it.
std::optional<TStepSelection> ParseSteps(const std::string& list, std::string& error) {
  TStepSelection steps{false, false, false, false};
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item == "flashdata") {
      steps.FlashData = true;
    } else if (item == "rpd") {
      steps.Rpd = true;
    } else if (item == "firmware") {
      steps.Firmware = true;
    } else if (item == "calibration") {
      steps.Calibration = true;
    } else {
      error = "unknown step '" + item + "' (the steps are flashdata, rpd, firmware, calibration)";
      return std::nullopt;
    }
  }
  // Reached with nothing selected when the list is empty, because the loop then has no item to
  // complain about.
  if (!steps.FlashData && !steps.Rpd && !steps.Firmware && !steps.Calibration) {
    error = "--steps needs at least one of flashdata, rpd, firmware, calibration";
    return std::nullopt;
  }
  return steps;
}

}  // namespace

// The ranges have gaps: 19, 29 and 38 are refused although their neighbours are accepted.
bool IsDeviceTypeCode(int code) {
  return (code >= 10 && code <= 18) || (code >= 20 && code <= 28) || (code >= 30 && code <= 37) || code == 39;
}

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
  TProgramOptions options;
  bool boardGiven = false;
  for (std::size_t i = 0; i < arguments.size() && options.Error.empty(); ++i) {
    const std::string& argument = arguments[i];
    // Only the first "=" splits, so "--report=a=b.json" has the value "a=b.json". Without one,
    // find returns npos and name is the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // The option's value: after "=", or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (equals != std::string::npos) return argument.substr(equals + 1);
      // Moves the loop's own index, so the argument taken here is not read again as an option. It
      // may therefore be called just once per option, and it takes the next argument even if that
      // starts with a dash.
      if (i + 1 < arguments.size()) return arguments[++i];
      options.Error = name + " needs a value";
      return std::nullopt;
    };
    if (argument == "--help" || argument == "-h") {
      options.Help = true;
    } else if (argument == "--simulate") {
      // The bare form never takes the next argument as a set name: in "--simulate NAME", NAME is
      // then read as an option of its own and refused.
      options.Simulate = true;
    } else if (name == "--simulate" && equals != std::string::npos) {
      options.Simulate = true;
      options.SetName = argument.substr(equals + 1);
      if (options.SetName == "list") {
        options.ListSets = true;
      } else if (sim::FindBoardSet(options.SetName) == nullptr) {
        options.Error = "unknown virtual board set '" + options.SetName + "' (--simulate=list shows the sets)";
      }
    } else if (name == "--simulate-dir") {
      if (const auto folder = value()) {
        if (folder->empty()) options.Error = "--simulate-dir needs a folder";
        options.SimulateDir = *folder;
        // A folder implies virtual boards, so --virtual-time is accepted with --simulate-dir
        // alone.
        options.Simulate = true;
      }
    } else if (argument == "--virtual-time") {
      options.VirtualTime = true;
    } else if (argument == "--unattended") {
      options.Unattended = true;
    } else if (name == "--board") {
      // Board is 0 both by default and after "--board 0", so a separate flag remembers that the
      // option was given.
      boardGiven = true;
      if (const auto text = value()) {
        if (*text == "all") {
          options.AllBoards = true;
        } else if (!ParseInt(*text, options.Board) || options.Board < 0 || options.Board > 3) {
          options.Error = "board '" + *text + "' is not one of 0, 1, 2, 3, all";
        }
      }
    } else if (name == "--steps") {
      // The message goes straight into Error, which also ends the loop. Steps stays empty unless a
      // valid list was given, and empty means the window's own selection.
      if (const auto list = value()) options.Steps = ParseSteps(*list, options.Error);
    } else if (name == "--device-type") {
      if (const auto text = value()) {
        int code = 0;
        if (!ParseInt(*text, code) || !IsDeviceTypeCode(code)) {
          options.Error = "device type '" + *text + "' is not a code of the unknown-device dialog";
        } else {
          options.DeviceType = code;
        }
      }
    } else if (name == "--report") {
      if (const auto file = value()) {
        if (file->empty()) options.Error = "--report needs a file name";
        options.Report = *file;
      }
    } else if (name == "--screenshot") {
      if (const auto file = value()) {
        if (file->empty()) options.Error = "--screenshot needs a file name";
        options.Screenshot = *file;
      }
    } else {
      options.Error = "unknown option '" + argument + "' (--help lists the options)";
    }
  }
  // Each of these checks requires an empty Error, so the first problem found is the one reported.
  if (options.Error.empty() && options.VirtualTime && !options.Simulate) {
    options.Error = "--virtual-time works only with virtual boards (--simulate)";
  }
  // Options that only an unattended run reads are mistakes anywhere else.
  if (options.Error.empty() && !options.Unattended && (boardGiven || options.DeviceType || options.Report)) {
    // One option is named even if several are misplaced: --board goes before --device-type, and
    // that before --report.
    options.Error = std::string(boardGiven ? "--board" : options.DeviceType ? "--device-type" : "--report") +
                    " works only with --unattended";
  }
  // Only the RPD and Firmware steps ask for the board type.
  if (options.Error.empty() && options.DeviceType && options.Steps && !options.Steps->Rpd && !options.Steps->Firmware) {
    options.Error = "--device-type needs the rpd or firmware step: no other step asks for the board type";
  }
  return options;
}

std::string ProgramHelp() {
  return "Usage: velmarin-update [options]\n"
         "Brings the programmable contents of Velmarin USB data-acquisition boards up to date.\n"
         "\n"
         "Boards:\n"
         "  --simulate              run on virtual boards (the default set)\n"
         "  --simulate=NAME         run on the virtual board set NAME\n"
         "  --simulate=list         list the virtual board sets and exit\n"
         "  --simulate-dir=DIR      keep the virtual boards in DIR between runs (created from the\n"
         "                          chosen set when DIR holds no boards yet)\n"
         "  --virtual-time          let the virtual boards run on a virtual clock: waits take no time\n"
         "\n"
         "Unattended runs:\n"
         "  --unattended            press Update at once and answer every question with its\n"
         "                          default; print the log; exit 0 after success, 1 after an error\n"
         "  --board N               the board to update, 0 to 3 (default 0), or all: every\n"
         "                          board 0 to 3 in turn, each prepared and updated on its own\n"
         "  --steps LIST            comma-separated: flashdata, rpd, firmware, calibration\n"
         "                          (default: the window's own selection)\n"
         "  --device-type CODE      answer to the unknown-device question (default: Cancel)\n"
         "  --report FILE           write a JSON record of the run to FILE when it ends: each\n"
         "                          board updated, its steps and their results, the log\n"
         "  --screenshot FILE       write a PNG picture of the window when the run ends; without\n"
         "                          --unattended, after the board scan, and exit\n"
         "\n"
         "  --help                  show this text\n"
         "\n"
         "Without --simulate the program looks for real boards through the board driver.\n"
         "Bad options end the program with status 2 before any board is touched.\n"
         "Set VELMARIN_DEBUG to see the diagnostic lines on standard error.\n";
}

}  // namespace velmarin
