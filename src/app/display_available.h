#pragma once

namespace velmarin {

// True when a window can be shown: on Linux a display (X11 or Wayland) or a
// Qt platform is named in the environment; on Windows always.
bool DisplayAvailable();

}  // namespace velmarin
