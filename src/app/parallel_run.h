#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "app/program_options.h"

namespace velmarin {

class TDeviceBackend;

// How one board's run of a parallel update ended.
struct TPlaceOutcome {
  std::string Place;
  int Status = -1;  // the run's exit status; -1: it ended without one (crashed, killed, not started)
  std::vector<std::string> Lines;  // what it printed, without the prefix
};

// The places of every board the device backend lists (boards with their
// firmware and controllers without), in its order, each once. False when no
// list could be had.
bool BoardPlacesOnBus(TDeviceBackend& devices, std::vector<std::string>& places);

// The command line of one board's run: the same boards, steps and answers,
// pinned to its place, its report (when one is asked for) into its own file.
std::vector<std::string> PlaceRunArguments(const TProgramOptions& options, const std::string& place,
                                           const std::string& report);

// A board's run that ended without its status (crashed, killed) wrote no
// line for its pass: the log gets one, failed, with the place. Nothing for
// any other run, or without --log. Empty, or what could not be written.
std::string LogRunWithoutResult(const TProgramOptions& options, const TPlaceOutcome& outcome,
                                const std::string& started);

// The closing line: "4 boards: 3 updated, 1 failed (1-4.3)".
std::string ParallelSummary(const std::vector<TPlaceOutcome>& outcomes);

// One report of every board: the boards each run reported (a run that left
// no report is a failed board with the lines it printed), the lines as
// printed with their places, and the whole result.
std::string MergedReportJson(const std::string& program, const std::string& started,
                             const std::vector<TPlaceOutcome>& outcomes, const std::vector<std::string>& reports,
                             const std::vector<std::string>& printed);

// Updates the boards at the places at the same time, each in a run of the
// program of its own, so that a board that hangs or crashes its run harms
// no other. Every line goes to out prefixed by "[PLACE] "; each board's run
// ends with its closing message, and a summary line ends the whole. 0 when
// every board was updated, else 1.
int RunPlacesInParallel(const TProgramOptions& options, const std::string& program,
                        const std::vector<std::string>& places, std::ostream& out, std::ostream& errors);

}  // namespace velmarin
