#pragma once
// The program keeps every file and folder name as UTF-8 text, whatever the
// platform: the names given on the command line arrive so (on Windows the
// programs' manifest makes UTF-8 the code page of every char-based call), and
// the char-based file calls (fopen, the streams' open by name, gzopen) take
// them so. std::filesystem is the exception: on Windows it turns char text
// into a path through the C runtime's own code page, which cannot be UTF-8,
// so "Prüf Ä" would name another folder. Paths are made from names, and
// names from paths, through these two functions only.
#include <filesystem>
#include <string>

namespace velmarin {

inline std::filesystem::path Utf8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace velmarin
