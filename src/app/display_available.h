#pragma once

namespace velmarin {

// True when a window can be shown: on Linux the Qt platform chosen in the
// environment (QT_QPA_PLATFORM, else X11 or Wayland) has its display named, or
// needs none (offscreen); on Windows always.
bool DisplayAvailable();

}  // namespace velmarin
