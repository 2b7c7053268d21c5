#include <sys/file.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/held_file.h"

namespace velmarin {

// An advisory lock on the open file: every run of the program asks for it, and
// the system drops it when the last descriptor closes, a kill included.
bool HoldFileExclusively(std::FILE* file) {
  int result = 0;
  do {
    result = flock(fileno(file), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool PutHeldFileInPlace(std::FILE*& replacement, const std::string& replacementPath, std::FILE*& target,
                        const std::string& targetPath) {
  // The replacement is held before it takes the name and the old file is let
  // go only after: the name is held throughout.
  const bool moved = std::rename(replacementPath.c_str(), targetPath.c_str()) == 0;
  if (!moved) {
    std::fclose(replacement);
    replacement = nullptr;
    std::fclose(target);
    target = nullptr;
    return false;
  }
  std::fclose(target);
  target = replacement;
  replacement = nullptr;
  return true;
}

}  // namespace velmarin
