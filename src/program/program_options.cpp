#include "program/program_options.h"
#include "platform/files/file_name_case.h"
#include "platform/files/utf8_path.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <span>
#include <sstream>
#include <tuple>
#include <utility>

#include "board/device_type_codes.h"
#include "outputs/pass_log.h"
#include "program/help_wrapping.h"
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

// The words a --steps list is made of, in the order a list gives them.
constexpr std::pair<bool TStepSelection::*, const char*> kStepWords[] = {
    {&TStepSelection::FlashData, "flashdata"},
    {&TStepSelection::Rpd, "rpd"},
    {&TStepSelection::Firmware, "firmware"},
    {&TStepSelection::Calibration, "calibration"},
};
constexpr const char* kStepWordList = "flashdata, rpd, firmware, calibration";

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
    const auto* step = std::find_if(std::begin(kStepWords), std::end(kStepWords),
                                    [&item](const auto& word) { return item == word.second; });
    if (step == std::end(kStepWords)) {
      error = "unknown step '" + item + "' (the steps are " + kStepWordList + ")";
      return std::nullopt;
    }
    steps.*(step->first) = true;
  }
  if (!steps.FlashData && !steps.Rpd && !steps.Firmware && !steps.Calibration) {
    error = std::string("--steps needs at least one of ") + kStepWordList;
    return std::nullopt;
  }
  return steps;
}

std::string StepsList(const TStepSelection& steps) {
  std::string list;
  for (const auto& [field, name] : kStepWords) {
    if (!(steps.*field)) continue;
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
  std::vector<std::string> Serials;
};

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The refusals several options share, worded once so that they read alike.
std::string ListTakesNo(const std::string& option) { return "--list shows every board; it takes no " + option; }

std::string OnlyUnattended(const std::string& option) { return option + " works only with --unattended"; }

std::string NoRecordingOf(const std::string& option, const TProgramOptions& options) {
  return option + " does not go with " + (options.Record ? "--record" : "--replay") +
         ": a recording holds one board's run; record one place at a time";
}

// A bus and port chain as Linux names a USB device: the bus, then the port
// on each hub down to the board, at most seven deep ("1-4.2"), no number 0.
bool IsPortChain(const std::string& place) {
  std::size_t at = 0;
  int numbers = 0;
  for (;;) {
    const std::size_t begin = at;
    while (at < place.size() && place[at] >= '0' && place[at] <= '9') ++at;
    if (at == begin || at - begin > 3 || place[begin] == '0') return false;
    ++numbers;
    if (at == place.size()) return numbers >= 2 && numbers <= 8;
    const char separator = place[at++];
    if (separator != (numbers == 1 ? '-' : '.')) return false;
  }
}

// The instance part of a Windows interface path for a device without a
// serial number: words joined by '&' ("6&1a2b3c4d&0&2").
bool IsInstancePart(const std::string& place) {
  if (place.find('&') == std::string::npos || place.front() == '&' || place.back() == '&') return false;
  if (place.find("&&") != std::string::npos) return false;
  return std::all_of(place.begin(), place.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '&' || c == '_';
  });
}

// Places as --list shows them: bus and port chains, or the instance part of
// a Windows interface path. They name a board and nothing else, so nothing
// else passes, before any board is touched; case does not count.
std::string CheckPlaces(const std::vector<std::string>& given, std::vector<std::string>& places) {
  for (const std::string& spelled : given) {
    const std::string place = Lowered(spelled);
    const bool named = !place.empty() && place.size() <= 64 && (IsPortChain(place) || IsInstancePart(place));
    if (!named) return "place '" + place + "' is not a bus and port chain such as 1-4.2 (--list shows the places)";
    if (std::find(places.begin(), places.end(), place) != places.end()) {
      return "place " + place + " is given twice";
    }
    places.push_back(place);
  }
  return {};
}

// Serial numbers as --list shows them: the four digits of the board's ident
// after its last dash, leading zeros and all ("0017"). Nothing else names a
// board's serial, so nothing else passes, before any board is touched.
std::string CheckSerials(const std::vector<std::string>& given, std::vector<std::string>& serials) {
  for (const std::string& serial : given) {
    const bool digits = serial.size() == 4 && std::all_of(serial.begin(), serial.end(), [](char c) {
                          return c >= '0' && c <= '9';
                        });
    if (!digits) {
      return "serial '" + serial + "' is not a serial number: four digits, as --list shows them (such as 0017)";
    }
    if (std::find(serials.begin(), serials.end(), serial) != serials.end()) return "serial " + serial + " is given twice";
    serials.push_back(serial);
  }
  return {};
}

// --serial and --place, or --serial and --board, would choose the boards twice.
std::string CheckOneBoardChoice(const TProgramOptions& options) {
  if (options.Serials.empty()) return {};
  if (!options.Places.empty()) return "--serial and --place both choose the boards: give one of them";
  if (options.BoardGiven) return "--serial and --board both choose the boards: give one of them";
  return {};
}

// How --station goes with the other options: it chooses its boards as they
// come, each in a run of its own.
std::string CheckStation(const TProgramOptions& options, TProgramKind kind) {
  if (!options.Station) return {};
  if (options.List) return ListTakesNo("--station");
  if (kind == TProgramKind::Window && options.Unattended) {
    return "--station opens the station's window: it takes no --unattended (velmarin-update-cli --station runs the "
           "station on the console)";
  }
  if (options.BoardGiven) {
    return "--station updates every board as it is plugged in: it takes no --board (--place watches places, "
           "--serial boards)";
  }
  if (std::string error = CheckOneBoardChoice(options); !error.empty()) return error;
  if (options.Parallel) return "--station updates its boards in parallel by itself: it takes no --parallel";
  if (options.Simulate && !options.SimulateDir) {
    return "--station on virtual boards needs --simulate-dir: the boards are plugged in and out as files there";
  }
  if (options.Record || options.Replay) return NoRecordingOf("--station", options);
  return {};
}

// How --place, --serial and --parallel go with the other options.
std::string CheckPlaceRun(const TProgramOptions& options, TProgramKind kind) {
  if (options.Station) return CheckStation(options, kind);
  const bool places = !options.Places.empty();
  const bool serials = !options.Serials.empty();
  if (!places && !serials && !options.Parallel) return {};
  const std::string option = serials ? "--serial" : places ? "--place" : "--parallel";
  if (options.List) return ListTakesNo(option);
  if (kind == TProgramKind::Window && !options.Unattended) return OnlyUnattended(option);
  if (options.Screenshot) return option + " does not go with --screenshot: the window scans every board";
  if (std::string error = CheckOneBoardChoice(options); !error.empty()) return error;
  if (places && options.BoardGiven) return "--place and --board both choose the boards: give one of them";
  if (options.Parallel && !places && !serials && !options.AllBoards) {
    return "--parallel needs --board all, --place or --serial";
  }
  if (options.Parallel && (options.Record || options.Replay)) return NoRecordingOf("--parallel", options);
  if (!options.Parallel && options.Places.size() > 4) {
    return "more than four places need --parallel: one run updates at most four boards";
  }
  if (!options.Parallel && options.Serials.size() > 4) {
    return "more than four serials need --parallel: one run updates at most four boards";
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
  // The journal is no file: a file named so is another ("./journal").
  const std::optional<std::string> logFile = options.Log && !LogsToJournal(*options.Log) ? options.Log : std::nullopt;
  const std::pair<const char*, const std::optional<std::string>*> files[] = {
      {"--record", &options.Record},         {"--replay", &options.Replay},     {"--report", &options.Report},
      {"--screenshot", &options.Screenshot}, {"--controls", &options.Controls}, {"--log", &logFile},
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
      const std::string name = Lowered(Utf8Name(path.filename()));
      if (name.size() > 7 && name.ends_with(".vboard") && SameFile(Utf8Name(path.parent_path()), *options.SimulateDir)) {
        return std::string(option) + " names " + **file + ", a board file of the --simulate-dir folder";
      }
    }
  }
  return {};
}

// How the options go together, once each of them is right on its own.
std::string CheckCombinations(const TProgramOptions& options, TProgramKind kind) {
  if (options.Replay && (options.Simulate || options.Record)) {
    const char* other = options.Record ? "--record" : options.SimulateDir ? "--simulate-dir" : "--simulate";
    return std::string("--replay answers from its recording: it does not go with ") + other;
  }
  if (options.VirtualTime && !options.Simulate && !options.Replay) {
    return "--virtual-time works only with virtual boards (--simulate, --simulate-dir) or a replay (--replay)";
  }
  // Options that only an unattended run (or the station's window) reads are
  // mistakes anywhere else.
  if (!options.Unattended && !options.Station) {
    if (options.BoardGiven) return OnlyUnattended("--board");
    if (options.DeviceType) return OnlyUnattended("--device-type");
    if (options.Report) return OnlyUnattended("--report");
    if (options.Log) return OnlyUnattended("--log");
  }
  if (options.Log && options.List) return ListTakesNo("--log");
  // A list writes no report: one asked for would silently not be there.
  if (options.Report && options.List) return ListTakesNo("--report");
  // The log is appended to and the report replaced: one file cannot be both.
  if (options.Log && options.Report && !LogsToJournal(*options.Log) && SameFile(*options.Log, *options.Report)) {
    return "--log and --report name the same file " + *options.Log;
  }
  if (options.Json && !options.List) return "--json goes with --list";
  if (options.Watch && !options.List) return "--watch goes with --list";
  if (std::string error = CheckPlaceRun(options, kind); !error.empty()) return error;
  if (std::string error = CheckFilesApart(options); !error.empty()) return error;
  if (options.Verify && options.NoVerify) return "--verify and --no-verify do not go together: give one of them";
  if (options.Verify && options.Steps && !options.Steps->Rpd) {
    return "--verify needs the rpd step: it reads back what that step writes";
  }
  // Only the RPD and Firmware steps ask for the board type.
  if (options.DeviceType && options.Steps && !options.Steps->Rpd && !options.Steps->Firmware) {
    return "--device-type needs the rpd or firmware step: no other step asks for the board type";
  }
  return {};
}

// The device-type codes, each generation's line indented as the options are.
std::string IndentedDeviceTypeCodes() {
  std::istringstream lines(DeviceTypeCodeLines());
  std::string indented;
  for (std::string line; std::getline(lines, line);) indented += "  " + line + "\n";
  return indented;
}

constexpr const char* kBoardsGroup = "Boards";
constexpr const char* kUnattendedGroup = "Unattended runs";

CLI::Option* AddFileOption(CLI::App& app, const char* name, std::string& file, const char* text) {
  return app.add_option(name, file, text)->type_name("FILE");
}

// Where the boards are: real ones, virtual ones, or a recording's answers.
void DefineBoardSources(CLI::App& app, TProgramOptions& options, TGiven& given) {
  app.add_option("--simulate", given.SetName,
                 "run on virtual boards: the default set, the set NAME, or list the sets with =list")
      ->expected(0, 1)
      ->type_name("[=NAME]")
      ->group(kBoardsGroup);
  app.add_option("--simulate-dir", given.SimulateDir,
                 "keep the virtual boards in DIR between runs (created from the chosen set when DIR holds no "
                 "boards yet)")
      ->type_name("DIR")
      ->group(kBoardsGroup);
  AddFileOption(app, "--record", given.Record,
                "write every request to the boards and its answer to FILE (to send with a problem report)")
      ->group(kBoardsGroup);
  AddFileOption(app, "--replay", given.Replay,
                "answer the program's requests from a recording made with --record, on a virtual clock, "
                "instead of boards")
      ->group(kBoardsGroup);
  app.add_flag("--virtual-time", options.VirtualTime,
               "let the virtual boards run on a virtual clock: waits take no time")
      ->group(kBoardsGroup);
}

void DefineListing(CLI::App& app, TProgramOptions& options) {
  app.add_flag("--list", options.List,
               "print every board found, one a line: its place (bus and port chain), the board index it has, its "
               "ident, serial number, family, generation and firmware, or why it could not be read; then exit");
  app.add_flag("--json", options.Json, "with --list: print the list as JSON");
  app.add_flag("--watch", options.Watch,
               "with --list: after the list, print one line per board plugged in or pulled out, until stopped "
               "(Ctrl-C); with --json one JSON object per line");
}

// The boards an unattended run updates, and whether one after the other.
void DefineBoardChoice(CLI::App& app, TProgramKind kind, TProgramOptions& options, TGiven& given) {
  // The window's unattended run presses Update on the board it has chosen;
  // the console updater updates no board it was not told.
  app.add_option("--board", given.Board,
                 std::string("the board to update, 0 to 3") + (kind == TProgramKind::Window ? " (default 0)" : "") +
                     ", or all: every board 0 to 3 in turn, each prepared and updated on its own")
      ->type_name("N|all")
      ->group(kUnattendedGroup);
  app.add_option("--place", given.Places,
                 "the board plugged in at PLACE (its bus and port chain, as --list shows it) only, whatever its "
                 "place in the list; the scan touches no other board; may be given several times")
      ->type_name("PLACE")
      ->group(kUnattendedGroup);
  app.add_option("--serial", given.Serials,
                 "the board whose serial number is S (four digits, leading zeros and all, as --list shows it), "
                 "wherever it is plugged in: the boards are listed to find it, and the run is then pinned to its "
                 "place as --place pins it; may be given several times; not with --place or --board")
      ->type_name("S")
      ->group(kUnattendedGroup);
  app.add_flag("--parallel", options.Parallel,
               "with --board all, --place or --serial: update the boards at the same time, each in a run of its own; each "
               "line is prefixed by its board's place, and a summary line ends the output")
      ->group(kUnattendedGroup);
}

// What an unattended run does to each board.
void DefineSteps(CLI::App& app, TProgramKind kind, TProgramOptions& options, TGiven& given) {
  app.add_option("--steps", given.Steps,
                 std::string("comma-separated: ") + kStepWordList + " (default: flashdata,rpd)")
      ->type_name("LIST")
      ->group(kUnattendedGroup);
  app.add_flag("--verify", options.Verify,
               kind == TProgramKind::Console
                   ? "read the FPGA configuration back after the RPD step and compare it with the image (the "
                     "default)"
                   : "read the FPGA configuration back after the RPD step and compare it with the image (in the "
                     "window: tick the Verify box)")
      ->group(kUnattendedGroup);
  app.add_flag("--no-verify", options.NoVerify,
               kind == TProgramKind::Console
                   ? "do not read the FPGA configuration back after the RPD step; the report and the log say "
                     "skipped"
                   : "do not read the FPGA configuration back (unattended, the window reads back only when told); "
                     "the report and the log say skipped")
      ->group(kUnattendedGroup);
  app.add_flag("--skip-unchanged", options.SkipUnchangedGiven,
               "each writing step reads what the board holds first and writes only what differs; a step that "
               "finds it all in place writes nothing and is 'up to date' (the console updater's way; in the "
               "window: tick the Skip unchanged contents box)")
      ->group(kUnattendedGroup);
  app.add_flag("--force", options.Force,
               "write every byte of every step, without comparing first (the window's way unless "
               "--skip-unchanged is given)")
      ->group(kUnattendedGroup);
  app.add_option("--device-type", given.DeviceType,
                 "answer to the unknown-device question, a type code of that dialog (the codes are below; "
                 "default: Cancel)")
      ->type_name("CODE")
      ->group(kUnattendedGroup);
}

// The files an unattended run leaves behind.
void DefineOutputs(CLI::App& app, TGiven& given) {
  AddFileOption(app, "--report", given.Report,
                "write a JSON record of the run to FILE when it ends: each board updated, its steps and their "
                "results, the log")
      ->group(kUnattendedGroup);
  // Not for users: what a parallel update gives the run of each board.
  AddFileOption(app, "--log", given.Log,
                "append one JSON line per board pass to FILE as the pass ends: its times, the board, the "
                "firmware before and after, what was written, the steps, the result, the program and the host; "
                "'journal' (Linux): each pass as an entry in the system journal instead (./journal names a file)")
      ->group(kUnattendedGroup);
}

void DefineStation(CLI::App& app, TProgramKind kind, TProgramOptions& options) {
  app.add_flag("--station", options.Station,
               kind == TProgramKind::Console
                   ? "wait for boards and update each one as it is plugged in (at the --place places, the boards "
                     "with the --serial numbers, or every board), "
                     "several at once; a line per place shows its state; Ctrl-C lets the running updates end, then "
                     "stops"
                   : "open the station's window: wait for boards and update each one as it is plugged in (at the "
                     "--place places, the boards with the --serial numbers, or every board), several at once, as "
                     "velmarin-update-cli --station does; a tile per place shows its state; Stop (or Ctrl-C) lets "
                     "the running updates end, then closes the window; with --screenshot the window is drawn "
                     "offscreen and its picture written as it changes")
      ->group("Station");
}

// The console program has no window to take a picture of.
void DefineWindowPictures(CLI::App& app, TGiven& given) {
  AddFileOption(app, "--screenshot", given.Screenshot,
                "write a PNG picture of the window when the unattended run ends; without --unattended, after "
                "the board scan, and exit");
  AddFileOption(app, "--controls", given.Controls,
                "with --screenshot: also write the window's controls to FILE, one a line (kind, name, place, "
                "state, caption), to compare what two windows show");
}

// The one definition of both programs' options.
void DefineOptions(CLI::App& app, TProgramKind kind, TProgramOptions& options, TGiven& given) {
  app.set_help_flag();
  app.add_flag("-h,--help", options.Help, "show this text");
  app.add_flag("--version", options.Version, "print the program's name and version, and exit");
  DefineBoardSources(app, options, given);
  DefineListing(app, options);
  const char* unattended = kind == TProgramKind::Window
                               ? "press Update at once and answer every question with its default; print the log; "
                                 "exit 0 after success, 1 after an error"
                               : "every run of this program is unattended; accepted for the window's command lines";
  app.add_flag("--unattended", options.Unattended, unattended)->group(kUnattendedGroup);
  DefineBoardChoice(app, kind, options, given);
  DefineSteps(app, kind, options, given);
  DefineOutputs(app, given);
  DefineStation(app, kind, options);
  if (kind == TProgramKind::Window) DefineWindowPictures(app, given);
  app.footer(std::string("Device-type codes (--device-type, the unknown-device dialog):\n") +
             IndentedDeviceTypeCodes() +
             "\n"
             "Without --simulate the program looks for real boards through the board driver.\n"
             "Bad options end the program with status 2 before any board is touched.\n"
             "Set VELMARIN_DEBUG (to any value) to see the diagnostic lines on standard error.\n"
             "Exit status: 0 success, 1 a board failed or an update was stopped, 2 bad options, 3 a replay off its "
             "recording. A station ends 0 when every pass updated its board, 1 when one failed.");
}

// A program's options as CLI11 knows them, with the places it reads them
// into. The app holds the addresses of those places, so the whole stays
// where it was made.
struct TCommandLine {
  explicit TCommandLine(TProgramKind kind)
      : App("Brings the programmable contents of Velmarin USB data-acquisition boards up to date.",
            ProgramName(kind)) {
    DefineOptions(App, kind, Options, Given);
  }
  TProgramOptions Options;
  TGiven Given;
  CLI::App App;
};

// False too for an option this program does not have (the console's
// --screenshot).
bool WasGiven(const CLI::App& app, const std::string& option) {
  const CLI::Option* defined = app.get_option_no_throw(option);
  return defined != nullptr && defined->count() > 0;
}

// --simulate, --simulate-dir, --board, --place and --serial: the boards a run talks to.
std::string TakeBoards(const CLI::App& app, const TGiven& given, TProgramOptions& options) {
  if (WasGiven(app, "--simulate")) {
    options.Simulate = true;
    // A set by its name as --simulate=list prints it, whatever the case;
    // the runs a parallel update starts get that name.
    if (Lowered(given.SetName) == "list") {
      options.ListSets = true;
    } else if (!given.SetName.empty()) {
      const sim::TBoardSet* set = sim::FindBoardSet(given.SetName);
      if (set == nullptr) return "unknown virtual board set '" + given.SetName + "' (--simulate=list shows the sets)";
      options.SetName = set->Name;
    }
  }
  if (WasGiven(app, "--simulate-dir")) {
    options.SimulateDir = given.SimulateDir;
    options.Simulate = true;
    if (given.SimulateDir.empty()) return "--simulate-dir needs a folder";
  }
  if (WasGiven(app, "--board")) {
    options.BoardGiven = true;
    if (!ParseBoardChoice(given.Board, options.Board, options.AllBoards)) {
      return "board '" + given.Board + "' is not one of 0, 1, 2, 3, all";
    }
  }
  if (WasGiven(app, "--place")) {
    if (std::string error = CheckPlaces(given.Places, options.Places); !error.empty()) return error;
  }
  if (WasGiven(app, "--serial")) return CheckSerials(given.Serials, options.Serials);
  return {};
}

// --steps and --device-type: what a run does to each board.
std::string TakeSteps(const CLI::App& app, const TGiven& given, TProgramOptions& options) {
  std::string error;
  if (WasGiven(app, "--steps")) options.Steps = ParseSteps(given.Steps, error);
  if (!error.empty() || !WasGiven(app, "--device-type")) return error;
  int code = 0;
  if (!ParseInt(given.DeviceType, code) || !IsDeviceTypeCode(code)) {
    return "device type '" + given.DeviceType + "' is not a code of the unknown-device dialog; the codes are:\n" +
           WrappedHelp(IndentedDeviceTypeCodes(), 80);
  }
  options.DeviceType = code;
  return {};
}

// The files a run writes or reads, each taken even when it is refused.
std::string TakeFiles(const CLI::App& app, const TGiven& given, TProgramOptions& options) {
  const std::tuple<const char*, const std::string*, std::optional<std::string>*> files[] = {
      {"--report", &given.Report, &options.Report},       {"--screenshot", &given.Screenshot, &options.Screenshot},
      {"--controls", &given.Controls, &options.Controls}, {"--record", &given.Record, &options.Record},
      {"--replay", &given.Replay, &options.Replay},       {"--log", &given.Log, &options.Log},
  };
  for (const auto& [option, name, file] : files) {
    if (!WasGiven(app, option)) continue;
    *file = *name;
    if (file == &options.Controls && !options.Screenshot) return "--controls goes with --screenshot";
    if (name->empty()) return std::string(option) + " needs a file name";
  }
  return {};
}

}  // namespace

bool IsDeviceTypeCode(int code) {
  const std::span<const TDeviceTypeCode> codes = DeviceTypeCodes();
  return std::any_of(codes.begin(), codes.end(), [code](const TDeviceTypeCode& type) { return type.Code == code; });
}

bool WritesBoards(const TProgramOptions& options) {
  return !(options.Help || options.Version || options.ListSets || options.List || options.Replay);
}

// Every option that chooses boards is here, and in the refusal below that
// names them all.
bool ChoosesBoards(const TProgramOptions& options) {
  return options.BoardGiven || !options.Places.empty() || !options.Serials.empty() || options.Station;
}

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments, TProgramKind kind) {
  TCommandLine line(kind);
  TProgramOptions& options = line.Options;
  // CLI11 reads a vector of arguments from its back.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    line.App.parse(reversed);
  } catch (const CLI::ParseError& error) {
    options.Error = error.what();
    return options;
  }
  if (options.Help || options.Version) return options;
  options.Error = TakeBoards(line.App, line.Given, options);
  if (options.Error.empty()) options.Error = TakeSteps(line.App, line.Given, options);
  if (options.Error.empty()) options.Error = TakeFiles(line.App, line.Given, options);
  if (options.Error.empty() && options.Force && options.SkipUnchangedGiven) {
    options.Error = "--force writes every byte and --skip-unchanged only what differs: give one of them";
  }
  // The station's window updates its boards as the console station does.
  const bool consoleWay = kind == TProgramKind::Console || options.Station;
  options.SkipUnchanged = options.SkipUnchangedGiven || (consoleWay && !options.Force);
  // The boards' runs of the station's window are runs of the window's
  // program, whose own way it is not: they are told it, as if given.
  if (kind == TProgramKind::Window && options.Station) options.SkipUnchangedGiven = options.SkipUnchanged;
  // The console program has no other kind of run, --unattended given or not.
  if (kind == TProgramKind::Console) options.Unattended = true;
  if (options.Error.empty()) options.Error = CheckCombinations(options, kind);
  // The console updater reads back what its RPD step writes unless told not
  // to; a replay keeps the recorded Verify box unless told.
  if (options.Error.empty() && consoleWay && !options.NoVerify && !options.Replay) {
    options.Verify = options.Steps.value_or(TStepSelection{}).Rpd;
  }
  // The console updater is started by scripts and by hand: a command line
  // that forgot its board updates none, rather than board 0.
  if (options.Error.empty() && kind == TProgramKind::Console && WritesBoards(options) && !ChoosesBoards(options)) {
    options.Error = "choose the board to update: --board N, --board all, --place PLACE, --serial S or --station";
    options.ErrorWithUsage = true;
  }
  return options;
}

TStepSelection ChosenSteps(const TProgramOptions& options) {
  TStepSelection steps = options.Steps.value_or(TStepSelection{});
  steps.Verify = options.Verify;
  steps.SkipUnchanged = options.SkipUnchanged;
  return steps;
}

namespace {

// Wider than this, lines of help are hard to follow from one to the next.
constexpr int kWidestHelp = 100;

// CLI11 ends each group with a blank line and starts the next with one: one
// is enough between them.
std::string OneBlankLineBetweenGroups(std::string text) {
  for (std::size_t at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

}  // namespace

std::string ProgramHelp(TProgramKind kind, int width) {
  return WrappedHelp(OneBlankLineBetweenGroups(TCommandLine(kind).App.help()), std::min(width, kWidestHelp));
}

const char* ProgramName(TProgramKind kind) {
  return kind == TProgramKind::Window ? "velmarin-update" : "velmarin-update-cli";
}

}  // namespace velmarin
