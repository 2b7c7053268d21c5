#pragma once
#include <string>
#include <string_view>

namespace velmarin {

// True when a window can be shown: on Linux the Qt platform chosen in the
// environment (QT_QPA_PLATFORM, else X11 or Wayland) has its display named, or
// needs none (offscreen); on Windows always.
bool DisplayAvailable();

// Why one Qt platform (as QT_QPA_PLATFORM names it, options after a colon;
// empty: the one Qt picks itself) cannot show a window here, or empty when
// it can: its display is not named, or nothing answers there (no X server
// at :93, no Wayland compositor on its socket). Qt ends the program when it
// cannot open a display, so this is asked first.
std::string DisplayProblem(std::string_view platform);

}  // namespace velmarin
