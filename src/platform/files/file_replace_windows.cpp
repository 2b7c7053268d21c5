// Windows renames nothing over an existing file unless asked to, and not over
// a file that another program has open at that moment: a board's run reading
// the folder while another puts its own board file in place. Such a reader
// lets go within milliseconds, so the replacement is tried again for a while.
#include <windows.h>

#include "platform/files/file_replace.h"
#include "platform/files/utf8_path.h"

namespace velmarin {
namespace {

constexpr int kTries = 100;
constexpr DWORD kPauseMs = 20;

}  // namespace

bool PutFileInPlace(const std::string& replacement, const std::string& target) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (MoveFileExW(Utf8Path(replacement).c_str(), Utf8Path(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    Sleep(kPauseMs);
  }
  return false;
}

}  // namespace velmarin
