#pragma once
#include <functional>
#include <string>

#include "program/program_options.h"

class QApplication;

namespace velmarin {

class TProgramContext;

// What every window of the program needs before it is made: a display (a
// picture alone is drawn offscreen without one), Qt, the bundled faces and
// the program's context. When one of them cannot be had, the program says
// why on standard error, writes the report it was asked for (a run that
// touched no board has no pass to log), and ends with 2 before any board is
// touched. noDisplayHint
// ends the sentence for a machine with no display: what to run instead.
int StartWindowProgram(const TProgramOptions& options, const std::string& program, char** argv,
                       const std::string& windowName, const std::string& noDisplayHint,
                       const std::function<int(QApplication&, TProgramContext&)>& run);

// Qt, the bundled faces and the program's context, on the platform Qt is
// given (a picture of a run without a user: offscreen); a context that
// cannot be had is said and ended as above.
int StartQtProgram(const TProgramOptions& options, char** argv,
                   const std::function<int(QApplication&, TProgramContext&)>& run);

}  // namespace velmarin
