#pragma once

namespace velmarin {

// Whether the machine's file names ignore the case of their letters (Windows:
// "run.json" and "RUN.json" are one file) or not (Linux).
bool FileNamesIgnoreCase();

}  // namespace velmarin
