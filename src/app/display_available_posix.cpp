#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/display_available.h"

namespace velmarin {
namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Whether one Qt platform plugin (as QT_QPA_PLATFORM names it, options after a
// colon) finds what it draws on: the X11 and Wayland plugins need their
// display, the others (offscreen, minimal, vnc, eglfs, ...) need none.
bool PlatformCanShow(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));
  if (platform.rfind("xcb", 0) == 0) return Named("DISPLAY");
  if (platform.rfind("wayland", 0) == 0) return Named("WAYLAND_DISPLAY");
  return !platform.empty();
}

}  // namespace

bool DisplayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen == nullptr || *chosen == '\0') return Named("DISPLAY") || Named("WAYLAND_DISPLAY");
  // Qt tries the platforms of a list separated by semicolons in turn.
  const std::string list(chosen);
  for (std::size_t begin = 0; begin <= list.size();) {
    const std::size_t end = std::min(list.find(';', begin), list.size());
    if (PlatformCanShow(std::string_view(list).substr(begin, end - begin))) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace velmarin
