#pragma once

namespace velmarin {

// The program's version as the info dialog and the run report give it.
inline constexpr const char* kProgramVersion = "1.10.07.48";

}  // namespace velmarin
