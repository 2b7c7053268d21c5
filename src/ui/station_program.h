#pragma once
#include "program/program_options.h"

namespace velmarin {

class TStopRequest;

// velmarin-update --station: the console station, the same passes, log,
// report and stop, shown in the station's window instead of a terminal.
// Stop in the window is a stop request as Ctrl-C makes one; the window
// closes once the station has ended. With --screenshot the window is drawn
// offscreen, and its picture (and with --controls its controls) is written
// each time a pass begins or ends or a board is taken out, and at the end.
// The exit status is the console station's.
int RunStationWindow(const TProgramOptions& options, const std::string& program, char** argv, TStopRequest& stop);

}  // namespace velmarin
