#pragma once
#include <string>

namespace velmarin {

// Why the window cannot be shown here, or empty when it can: the Qt platform
// the environment chooses (QT_QPA_PLATFORM, a list tried in turn) is not
// installed, or its display cannot be reached. Qt ends the program with an
// abort in either case, so this is asked before Qt is. programPath: the
// program's own file (argv[0]), beside which a Windows installation keeps
// its platforms.
std::string WindowProblem(const std::string& programPath);

}  // namespace velmarin
