#pragma once
#include <optional>
#include <vector>
#include <string>

#include "run/update_window.h"

namespace velmarin {

// What the command line asks for. The tool itself is interactive; these
// options choose the boards it talks to and serve unattended runs.
struct TProgramOptions {
  bool Help = false;
  bool Version = false;  // --version: the program's name and version, nothing else
  bool Simulate = false;
  bool ListSets = false;
  bool List = false;  // --list: every board found, and nothing else
  bool Json = false;  // --list --json
  bool Watch = false;  // --list --watch: then one line per board plugged in or out, until stopped
  std::string SetName;  // the virtual board set; empty: the default set
  std::optional<std::string> SimulateDir;
  bool VirtualTime = false;
  bool Unattended = false;
  int Board = 0;
  bool AllBoards = false;  // --board all: "update all devices", boards 0 to 3 in turn
  bool BoardGiven = false;  // --board was given (a replay otherwise takes the recorded board)
  // --place: the boards at these places (bus and port chains) only, whatever
  // their list order; the scan touches no other board.
  std::vector<std::string> Places;
  // --serial: the boards with these serial numbers (four digits, as --list
  // shows them), wherever they are plugged in. Each is found by listing the
  // boards, and the run is then pinned to its place as --place pins it.
  std::vector<std::string> Serials;
  // --parallel: every board at once, each in a run of its own.
  bool Parallel = false;
  std::optional<TStepSelection> Steps;
  std::optional<int> DeviceType;
  // Read the FPGA configuration back after the RPD step: --verify, or the
  // console updater's own choice for a run with the RPD step.
  bool Verify = false;
  // --no-verify: no read-back, and the report and the pass log say "skipped".
  bool NoVerify = false;
  // The writing steps read the board first and write only what differs: the
  // console updater's way unless --force is given; in the window, the "Skip
  // unchanged contents" box, which --skip-unchanged ticks.
  bool SkipUnchanged = false;
  bool SkipUnchangedGiven = false;  // --skip-unchanged
  bool Force = false;  // --force: every byte written, as without the compare
  std::optional<std::string> Screenshot;
  std::optional<std::string> Controls;  // with --screenshot: the window's controls as text
  std::optional<std::string> Report;  // the JSON record of an unattended run
  std::optional<std::string> Record;  // every request to the boards, for a problem report
  std::optional<std::string> Replay;  // answer the requests from a recording instead of boards
  // --log: one JSON line per board pass appended to this file as the pass ends.
  std::optional<std::string> Log;
  // --station (console updater): wait for boards and update each as it is plugged in.
  bool Station = false;
  std::string Error;  // not empty: the command line is wrong, say this and exit with 2
  bool ErrorWithUsage = false;  // with Error: the program's usage goes with it
};

// The two programs: the window (velmarin-update), whose runs without a user
// need --unattended, and the console updater (velmarin-update-cli), whose
// every run is one; it has no window to take a picture of.
enum class TProgramKind { Window, Console };

TProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments,
                                    TProgramKind kind = TProgramKind::Window);
// A --steps list ("flashdata,rpd") as the steps it names; nothing, with the
// error said, for a list that names an unknown step or none.
std::optional<TStepSelection> ParseSteps(const std::string& list, std::string& error);
// A --board value: "all", or a board index 0 to 3. False for anything else.
bool ParseBoardChoice(const std::string& text, int& board, bool& all);
// The steps as such a list ("-" for none).
std::string StepsList(const TStepSelection& steps);
// The steps a run takes: --steps (or the window's own selection) and the read-back.
TStepSelection ChosenSteps(const TProgramOptions& options);

// The usage and every option, fitted to a terminal WIDTH columns wide, and
// never wider than 100 columns; it ends with the exit statuses.
std::string ProgramHelp(TProgramKind kind = TProgramKind::Window, int width = 80);
// The name the program is started by: "velmarin-update", "velmarin-update-cli".
const char* ProgramName(TProgramKind kind);

// Whether a run of these options writes to boards: an update does; a list
// (watched or not), the sets, help and a replay (which answers from its
// recording) only look.
bool WritesBoards(const TProgramOptions& options);
// Whether the options choose the boards a run updates (--board, --place,
// --station). The console updater writes to no board without a choice; the
// window's --unattended keeps board 0.
bool ChoosesBoards(const TProgramOptions& options);

// True for the type codes the unknown-device dialog can give.
bool IsDeviceTypeCode(int code);

}  // namespace velmarin
