/*
 * Cuts a file name down to its stem, folds it to upper case and looks it up among the reserved
 * names, so "nul .txt" becomes "NUL" and matches.
 */
#include "platform/files/device_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmarin {

bool IsWindowsDeviceName(const std::string& fileName) {
  // The part before the first dot, without the spaces and dots Windows drops.
  std::string stem = fileName.substr(0, fileName.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static constexpr std::array<const char*, 4> kNames = {"NUL", "CON", "PRN", "AUX"};
  if (std::find(kNames.begin(), kNames.end(), stem) != kNames.end()) return true;
  // COM0 fails the digit range and COM10 the length of four, so neither counts as a device.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace velmarin
