#include "program/display_available.h"

namespace velmarin {

// Every Windows session has a desktop to show a window on.
bool DisplayAvailable() { return true; }

std::string DisplayProblem(std::string_view) { return {}; }

}  // namespace velmarin
