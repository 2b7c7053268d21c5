/*
 * Widens both name and mode, since _wfopen takes wide strings for each; the mode is widened
 * character by character, which suits ASCII letters.
 */
#include <cstdio>
#include <string>

#include "platform/files/open_file.h"
#include "platform/files/utf8_path.h"

namespace velmarin {

std::FILE* OpenFile(const std::string& name, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(Utf8Path(name).c_str(), wideMode.c_str());
}

}  // namespace velmarin
