#pragma once

namespace velmarin {

// Windows starts a window program without a console: one started from a
// command prompt writes its lines (an unattended run, --help, errors) to that
// prompt's console. Output that goes to a file or a pipe stays where it goes.
// Elsewhere a program always has its terminal: nothing to do.
void UseParentConsole();

}  // namespace velmarin
