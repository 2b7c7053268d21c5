#pragma once
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "modes/child_channel.h"
#include "platform/power/sleep_inhibitor.h"
#include "program/program_options.h"
#include "steps/failure_reason.h"

namespace velmarin {

class TMessageLines;
class TProgramContext;
class TStopRequest;
class TStationObserver;

// Everything a program run on the console works with.
struct TConsoleProgram {
  const TProgramOptions& Options;
  TSleepInhibitorOpener OpenInhibitor;
  std::ostream& Out;
  std::ostream& Errors;
  const TStopRequest* Stop = nullptr;  // once requested, no board's pass begins
  bool OutIsTerminal = false;          // the running step's progress is shown on a line redrawn in place
  TChildRole Role;                     // a run a parallel update or a station started
  // Where the lines for people go that the program says besides its
  // output (notices, diagnostic lines), by the same way as the stop notice;
  // none: Errors.
  TMessageLines* Messages = nullptr;
};

// What the command line alone settles: a bad option (status 2), --help and
// --simulate=list (status 0). No value: the program goes on.
std::optional<int> AnswerCommandLine(const TProgramOptions& options, TProgramKind kind, std::ostream& out,
                                     std::ostream& errors);

// The end of a program run without a report (the window, --list): the
// virtual boards kept and the recording completed (status 1 when that
// fails), a replay that left its recording (status 3), else the run's own
// status.
int EndProgram(TProgramContext& context, int status, std::ostream& errors);

// A whole program run on the console: the boards the options choose (a list,
// a watched list, a station, a parallel run, or the unattended run of one
// board or several in turn), the scan, the run and its report, the virtual
// boards kept. The exit status: 0 after success, 1 after an error, 2 when
// the boards could not be set up.
int RunOnConsole(const TConsoleProgram& program);

// The station of --station on the context's boards, to its end and its
// report: the console's, and the window's, whose view is among the
// observers (each told on the station's own thread).
int RunStationProgram(const TConsoleProgram& program, TProgramContext& context,
                      const std::vector<TStationObserver*>& observers = {});

// The end of a station that has run: its report written and its exit
// status, with a fault of the caller's own outputs beside the station's
// (the window's picture not written; none: Empty), said on the program's
// errors, in the report's log and as its reason, and failing the status.
using TStationEnding = std::function<int(const TFailureReason& besides)>;

// The station as RunStationProgram runs it, to the end of its passes; its
// report is written when the ending returned is called, on any thread. The
// options, the errors stream and the context must outlive that call.
TStationEnding RunStationToItsEnd(const TConsoleProgram& program, TProgramContext& context,
                                  const std::vector<TStationObserver*>& observers = {});
int RunOnConsole(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor, std::ostream& out,
                 std::ostream& errors, const TStopRequest* stop = nullptr, bool outIsTerminal = false);

}  // namespace velmarin
