#include "program/program_options.h"
#include "platform/files/file_name_case.h"
#include "platform/files/utf8_path.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "sim/sets/board_sets.h"

namespace velmarin {
namespace {

bool ParseInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  return true;
}

}  // namespace

bool ParseBoardChoice(const std::string& text, int& board, bool& all) {
  all = text == "all";
  if (all) {
    board = 0;
    return true;
  }
  return ParseInt(text, board) && board >= 0 && board <= 3;
}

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
  if (!steps.FlashData && !steps.Rpd && !steps.Firmware && !steps.Calibration) {
    error = "--steps needs at least one of flashdata, rpd, firmware, calibration";
    return std::nullopt;
  }
  return steps;
}

std::string StepsList(const TStepSelection& steps) {
  std::string list;
  for (auto [on, name] : {std::pair{steps.FlashData, "flashdata"}, std::pair{steps.Rpd, "rpd"},
                          std::pair{steps.Firmware, "firmware"}, std::pair{steps.Calibration, "calibration"}}) {
    if (!on) continue;
    if (!list.empty()) list += ",";
    list += name;
  }
  return list.empty() ? "-" : list;
}

namespace {

// What the command line gave, before it is checked and turned into options.
struct TGiven {
  std::string SetName;
  std::string SimulateDir;
  std::string Board;
  std::string Steps;
  std::string DeviceType;
  std::string Report;
  std::string Screenshot;
  std::string Controls;
  std::string Record;
  std::string Replay;
  std::string Log;
  std::vector<std::string> Places;
};

// Places as --list shows them: bus and port chains ("1-4.2"), or the instance
// part of a Windows interface path. They name a board and nothing else, so
// only the characters such names are made of pass; case does not count.
std::string CheckPlaces(const std::vector<std::string>& given, std::vector<std::string>& places) {
  for (std::string place : given) {
    std::transform(place.begin(), place.end(), place.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool named = !place.empty() && place.size() <= 64 &&
                       std::all_of(place.begin(), place.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
                                c == '&' || c == '_';
                       });
    if (!named) return "place '" + place + "' is not a bus and port chain such as 1-4.2 (--list shows the places)";
    if (std::find(places.begin(), places.end(), place) != places.end()) {
      return "place " + place + " is given twice";
    }
    places.push_back(place);
  }
  return {};
}

// How --station goes with the other options: it chooses its boards as they
// come, each in a run of its own.
std::string CheckStation(const TProgramOptions& options, bool boardGiven) {
  if (!options.Station) return {};
  if (options.List) return "--list shows every board; it takes no --station";
  if (boardGiven) return "--station updates every board as it is plugged in: it takes no --board (--place watches places)";
  if (options.Parallel) return "--station updates its boards in parallel by itself: it takes no --parallel";
  if (options.Simulate && !options.SimulateDir) {
    return "--station on virtual boards needs --simulate-dir: the boards are plugged in and out as files there";
  }
  if (options.Record || options.Replay) {
    return std::string("--station does not go with ") + (options.Record ? "--record" : "--replay") +
           ": a recording holds one board's run; record one place at a time";
  }
  return {};
}

// How --place and --parallel go with the other options.
std::string CheckPlaceRun(const TProgramOptions& options, TProgramKind kind, bool boardGiven) {
  if (options.Station) return CheckStation(options, boardGiven);
  const bool places = !options.Places.empty();
  if (!places && !options.Parallel) return {};
  const char* option = places ? "--place" : "--parallel";
  if (options.List) return std::string("--list shows every board; it takes no ") + option;
  if (kind == TProgramKind::Window && !options.Unattended) return std::string(option) + " works only with --unattended";
  if (options.Screenshot) return std::string(option) + " does not go with --screenshot: the window scans every board";
  if (places && boardGiven) return "--place and --board both choose the boards: give one of them";
  if (options.Parallel && !places && !options.AllBoards) return "--parallel needs --board all or --place";
  if (options.Parallel && (options.Record || options.Replay)) {
    return std::string("--parallel does not go with ") + (options.Record ? "--record" : "--replay") +
           ": a recording holds one board's run; record one place at a time";
  }
  if (!options.Parallel && options.Places.size() > 4) {
    return "more than four places need --parallel: one run updates at most four boards";
  }
  return {};
}

// The path a name stands for: its symbolic links followed, also one whose
// target is not there yet (a file a run is about to make).
std::filesystem::path Followed(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path = fs::absolute(Utf8Path(name), error);
  for (int link = 0; link < 16 && fs::is_symlink(path, error); ++link) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return fs::weakly_canonical(path, error);
}

bool SameFile(const std::string& first, const std::string& second) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(Utf8Path(first), Utf8Path(second), error)) return true;
  const fs::path a = Followed(first);
  const fs::path b = Followed(second);
  if (a.empty() || b.empty()) return false;
  // Files not made yet: their names compared as the machine compares them,
  // each separator alike ("Z:/x" and "Z:\x" on Windows).
  const auto spelled = [](const fs::path& path) {
    const std::u8string text = path.lexically_normal().generic_u8string();
    return FileNameAsCompared(std::string(text.begin(), text.end()));
  };
  return spelled(a) == spelled(b);
}

// Two options naming one file would overwrite each other's (a report in the
// place of the recording, a picture over the recording being replayed).
std::string CheckFilesApart(const TProgramOptions& options) {
  const std::pair<const char*, const std::optional<std::string>*> files[] = {
      {"--record", &options.Record},         {"--replay", &options.Replay},     {"--report", &options.Report},
      {"--screenshot", &options.Screenshot}, {"--controls", &options.Controls}, {"--log", &options.Log},
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      const std::optional<std::string>& first = *files[i].second;
      const std::optional<std::string>& second = *files[j].second;
      if (!first || !second || !SameFile(*first, *second)) continue;
      return std::string(files[i].first) + " and " + files[j].first + " name the same file " + *first +
             ": each needs a file of its own";
    }
  }
  // Nor may an output take the place of a virtual board's file.
  if (options.SimulateDir) {
    for (const auto& [option, file] : files) {
      if (!*file || option == std::string("--replay")) continue;
      const std::filesystem::path path = Followed(**file);
      std::string name = Utf8Name(path.filename());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name.size() > 7 && name.ends_with(".vboard") && SameFile(Utf8Name(path.parent_path()), *options.SimulateDir)) {
        return std::string(option) + " names " + **file + ", a board file of the --simulate-dir folder";
      }
    }
  }
  return {};
}

const char* ProgramName(TProgramKind kind) {
  return kind == TProgramKind::Window ? "velmarin-update" : "velmarin-update-cli";
}

// The one definition of both programs' options.
void DefineOptions(CLI::App& app, TProgramKind kind, TProgramOptions& options, TGiven& given) {
  app.set_help_flag();
  app.add_flag("-h,--help", options.Help, "show this text");
  app.add_option("--simulate", given.SetName,
                 "run on virtual boards: the default set, the set NAME, or list the sets with =list")
      ->expected(0, 1)
      ->type_name("[=NAME]")
      ->group("Boards");
  app.add_option("--simulate-dir", given.SimulateDir,
                 "keep the virtual boards in DIR between runs (created from the chosen set when DIR holds no "
                 "boards yet)")
      ->type_name("DIR")
      ->group("Boards");
  app.add_option("--record", given.Record,
                 "write every request to the boards and its answer to FILE (to send with a problem report)")
      ->type_name("FILE")
      ->group("Boards");
  app.add_option("--replay", given.Replay,
                 "answer the program's requests from a recording made with --record, on a virtual clock, "
                 "instead of boards")
      ->type_name("FILE")
      ->group("Boards");
  app.add_flag("--list", options.List,
               "print every board found, one a line: its place (bus and port chain), the board index it has, its "
               "ident, serial number, family, generation and firmware, or why it could not be read; then exit");
  app.add_flag("--json", options.Json, "with --list: print the list as JSON");
  app.add_flag("--watch", options.Watch,
               "with --list: after the list, print one line per board plugged in or pulled out, until stopped "
               "(Ctrl-C); with --json one JSON object per line");
  app.add_flag("--virtual-time", options.VirtualTime,
               "let the virtual boards run on a virtual clock: waits take no time")
      ->group("Boards");
  const char* unattended = kind == TProgramKind::Window
                               ? "press Update at once and answer every question with its default; print the log; "
                                 "exit 0 after success, 1 after an error"
                               : "every run of this program is unattended; accepted for the window's command lines";
  app.add_flag("--unattended", options.Unattended, unattended)->group("Unattended runs");
  app.add_option("--board", given.Board,
                 "the board to update, 0 to 3 (default 0), or all: every board 0 to 3 in turn, each prepared "
                 "and updated on its own")
      ->type_name("N|all")
      ->group("Unattended runs");
  app.add_option("--place", given.Places,
                 "the board plugged in at PLACE (its bus and port chain, as --list shows it) only, whatever its "
                 "place in the list; the scan touches no other board; may be given several times")
      ->type_name("PLACE")
      ->group("Unattended runs");
  app.add_flag("--parallel", options.Parallel,
               "with --board all or --place: update the boards at the same time, each in a run of its own; each "
               "line is prefixed by its board's place, and a summary line ends the output")
      ->group("Unattended runs");
  app.add_option("--steps", given.Steps,
                 "comma-separated: flashdata, rpd, firmware, calibration (default: flashdata,rpd)")
      ->type_name("LIST")
      ->group("Unattended runs");
  app.add_flag("--verify", options.Verify,
               "read the FPGA configuration back after the RPD step and compare it with the image (in the "
               "window: tick the Verify box)")
      ->group("Unattended runs");
  app.add_option("--device-type", given.DeviceType,
                 "answer to the unknown-device question, a type code of that dialog (default: Cancel)")
      ->type_name("CODE")
      ->group("Unattended runs");
  app.add_option("--report", given.Report,
                 "write a JSON record of the run to FILE when it ends: each board updated, its steps and their "
                 "results, the log")
      ->type_name("FILE")
      ->group("Unattended runs");
  // Not for users: what a parallel update gives the run of each board.
  app.add_option("--log", given.Log,
                 "append one JSON line per board pass to FILE as the pass ends: its times, the board, the "
                 "firmware before and after, what was written, the steps, the result, the program and the host")
      ->type_name("FILE")
      ->group("Unattended runs");
  if (kind == TProgramKind::Console) {
    app.add_flag("--station", options.Station,
                 "wait for boards and update each one as it is plugged in (at the --place places, or anywhere), "
                 "several at once; a line per place shows its state; Ctrl-C lets the running updates end, then "
                 "stops")
        ->group("Station");
  }
  if (kind == TProgramKind::Window) {
    app.add_option("--screenshot", given.Screenshot,
                   "write a PNG picture of the window when the unattended run ends; without --unattended, after "
                   "the board scan, and exit")
        ->type_name("FILE");
    app.add_option("--controls", given.Controls,
                   "with --screenshot: also write the window's controls to FILE, one a line (kind, name, place, "
                   "state, caption), to compare what two windows show")
        ->type_name("FILE");
  }
  app.footer(
      "Without --simulate the program looks for real boards through the board driver.\n"
      "Bad options end the program with status 2 before any board is touched.\n"
      "Set VELMARIN_DEBUG to see the diagnostic lines on standard error.");
}

}  // namespace

bool IsDeviceTypeCode(int code) {
  return (code >= 10 && code <= 18) || (code >= 20 && code <= 28) || (code >= 30 && code <= 37) || code == 39;
}

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments, TProgramKind kind) {
  TProgramOptions options;
  TGiven given;
  CLI::App app("Brings the programmable contents of Velmarin USB data-acquisition boards up to date.",
               ProgramName(kind));
  DefineOptions(app, kind, options, given);
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    options.Error = error.what();
    return options;
  }
  if (options.Help) return options;
  auto given_ = [&app](const char* name) { return app.count(name) > 0; };

  if (given_("--simulate")) {
    options.Simulate = true;
    options.SetName = given.SetName;
    if (options.SetName == "list") {
      options.ListSets = true;
    } else if (!options.SetName.empty() && sim::FindBoardSet(options.SetName) == nullptr) {
      options.Error = "unknown virtual board set '" + options.SetName + "' (--simulate=list shows the sets)";
    }
  }
  if (options.Error.empty() && given_("--simulate-dir")) {
    if (given.SimulateDir.empty()) options.Error = "--simulate-dir needs a folder";
    options.SimulateDir = given.SimulateDir;
    options.Simulate = true;
  }
  if (options.Error.empty() && given_("--board")) {
    options.BoardGiven = true;
    if (!ParseBoardChoice(given.Board, options.Board, options.AllBoards)) {
      options.Error = "board '" + given.Board + "' is not one of 0, 1, 2, 3, all";
    }
  }
  if (options.Error.empty() && given_("--place")) options.Error = CheckPlaces(given.Places, options.Places);
  if (options.Error.empty() && given_("--steps")) options.Steps = ParseSteps(given.Steps, options.Error);
  if (options.Error.empty() && given_("--device-type")) {
    int code = 0;
    if (!ParseInt(given.DeviceType, code) || !IsDeviceTypeCode(code)) {
      options.Error = "device type '" + given.DeviceType + "' is not a code of the unknown-device dialog";
    } else {
      options.DeviceType = code;
    }
  }
  if (options.Error.empty() && given_("--report")) {
    if (given.Report.empty()) options.Error = "--report needs a file name";
    options.Report = given.Report;
  }
  if (options.Error.empty() && kind == TProgramKind::Window && given_("--screenshot")) {
    if (given.Screenshot.empty()) options.Error = "--screenshot needs a file name";
    options.Screenshot = given.Screenshot;
  }
  if (options.Error.empty() && kind == TProgramKind::Window && given_("--controls")) {
    if (given.Controls.empty()) options.Error = "--controls needs a file name";
    if (!options.Screenshot) options.Error = "--controls goes with --screenshot";
    options.Controls = given.Controls;
  }
  for (auto [name, text, target] : {std::tuple{"--record", &given.Record, &options.Record},
                                    std::tuple{"--replay", &given.Replay, &options.Replay},
                                    std::tuple{"--log", &given.Log, &options.Log}}) {
    if (!options.Error.empty() || !given_(name)) continue;
    if (text->empty()) options.Error = std::string(name) + " needs a file name";
    *target = *text;
  }
  if (options.Error.empty() && options.Replay && (options.Simulate || options.Record)) {
    options.Error = std::string("--replay answers from its recording: it goes with neither ") +
                    (options.Simulate ? "--simulate" : "--record");
  }
  if (kind == TProgramKind::Console) options.Unattended = true;

  if (options.Error.empty() && options.VirtualTime && !options.Simulate && !options.Replay) {
    options.Error = "--virtual-time works only with virtual boards (--simulate)";
  }
  // Options that only an unattended run reads are mistakes anywhere else.
  if (options.Error.empty() && !options.Unattended &&
      (given_("--board") || options.DeviceType || options.Report || options.Log)) {
    options.Error = std::string(given_("--board")     ? "--board"
                                : options.DeviceType ? "--device-type"
                                : options.Report     ? "--report"
                                                     : "--log") +
                    " works only with --unattended";
  }
  if (options.Error.empty() && options.Log && options.List) options.Error = "--list shows every board; it takes no --log";
  // A list writes no report: one asked for would silently not be there.
  if (options.Error.empty() && options.Report && options.List) {
    options.Error = "--list shows every board; it takes no --report";
  }
  // The log is appended to and the report replaced: one file cannot be both.
  if (options.Error.empty() && options.Log && options.Report && SameFile(*options.Log, *options.Report)) {
    options.Error = "--log and --report name the same file " + *options.Log;
  }
  if (options.Error.empty() && options.Json && !options.List) options.Error = "--json goes with --list";
  if (options.Error.empty() && options.Watch && !options.List) options.Error = "--watch goes with --list";
  if (options.Error.empty()) options.Error = CheckPlaceRun(options, kind, given_("--board"));
  if (options.Error.empty()) options.Error = CheckFilesApart(options);
  if (options.Error.empty() && options.Verify && options.Steps && !options.Steps->Rpd) {
    options.Error = "--verify needs the rpd step: it reads back what that step writes";
  }
  // Only the RPD and Firmware steps ask for the board type.
  if (options.Error.empty() && options.DeviceType && options.Steps && !options.Steps->Rpd && !options.Steps->Firmware) {
    options.Error = "--device-type needs the rpd or firmware step: no other step asks for the board type";
  }
  return options;
}

TStepSelection ChosenSteps(const TProgramOptions& options) {
  TStepSelection steps = options.Steps.value_or(TStepSelection{});
  steps.Verify = options.Verify;
  return steps;
}

std::string ProgramHelp(TProgramKind kind) {
  TProgramOptions options;
  TGiven given;
  CLI::App app("Brings the programmable contents of Velmarin USB data-acquisition boards up to date.",
               ProgramName(kind));
  DefineOptions(app, kind, options, given);
  return app.help();
}

}  // namespace velmarin
