/*
 * Relies on rename, which replaces an existing target atomically and fails across file systems.
 */
#include <cstdio>

#include "platform/files/file_replace.h"

namespace velmarin {

bool PutFileInPlace(const std::string& replacement, const std::string& target) {
  return std::rename(replacement.c_str(), target.c_str()) == 0;
}

}  // namespace velmarin
