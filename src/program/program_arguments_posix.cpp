#include "program/program_arguments.h"

namespace velmarin {

// The bytes as given: file names on Linux are bytes, and UTF-8 by custom.
std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace velmarin
