#pragma once
// The command line as UTF-8 text, the program's own path first. On Windows
// it is read as the system holds it, in UTF-16, so that no name on it passes
// through a code page: the char-based one a program is started with depends
// on the Windows version and its settings, and on many it cannot hold "ü"
// and "Привет" together.
#include <string>
#include <vector>

namespace velmarin {

std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace velmarin
