#pragma once
#include <string>

namespace velmarin {

// A UTF-8 file name as the machine compares names: on Windows the case of
// letters does not count ("run.json" and "RUN.json", "ä" and "Ä" are one
// file), so the name comes back in upper case, as NTFS compares names; on Linux it comes back as it is.
std::string FileNameAsCompared(const std::string& name);

}  // namespace velmarin
