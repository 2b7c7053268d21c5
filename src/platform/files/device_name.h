#pragma once
// Names that Windows takes for a device wherever they stand in a path: NUL,
// CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9, in any case, with or without
// an extension ("nul.json" is the null device too), and with trailing dots or
// spaces. A file given to write is refused as such a name before any board is
// touched, as a device node is on Linux.
#include <string>

namespace velmarin {

// Whether a file name (its last part alone) is a Windows device name.
bool IsWindowsDeviceName(const std::string& fileName);

// Whether this platform takes the path's file name for a device: on Windows
// the names above; elsewhere none (a device there is a node the file's status
// tells).
bool NamesADevice(const std::string& path);

}  // namespace velmarin
