#pragma once
#include <string>

namespace velmarin {

// The program's version as the info dialog and the run report give it.
inline constexpr const char* kProgramVersion = "1.10.07.48";

// "velmarin-update 1.10.07.48": how reports, pass logs and --version name the program.
inline std::string ProgramNameAndVersion() { return std::string("velmarin-update ") + kProgramVersion; }

}  // namespace velmarin
