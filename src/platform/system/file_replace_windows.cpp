// Windows renames nothing over an existing file unless asked to.
#include <windows.h>

#include "platform/system/file_replace.h"

namespace velmarin {

bool PutFileInPlace(const std::string& replacement, const std::string& target) {
  return MoveFileExA(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace velmarin
