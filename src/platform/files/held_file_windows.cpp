#include <windows.h>
#include <io.h>

#include <cstdio>

#include "platform/files/held_file.h"
#include "platform/files/open_file.h"
#include "platform/files/utf8_path.h"

namespace velmarin {
namespace {

// The lock covers one byte far past any recording's end: it keeps every other
// run's lock away without blocking this run's own writes.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

bool HoldFileExclusively(std::FILE* file) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

bool PutHeldFileInPlace(std::FILE*& replacement, const std::string& replacementPath, std::FILE*& target,
                        const std::string& targetPath) {
  // Windows moves no file that is open: both are closed for the move, and the
  // file in place is held again at once. Another run starting in that instant
  // may take the hold first; this run then stops writing its recording and
  // says so rather than share the file.
  std::fclose(replacement);
  replacement = nullptr;
  std::fclose(target);
  target = nullptr;
  if (MoveFileExW(Utf8Path(replacementPath).c_str(), Utf8Path(targetPath).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      0) {
    return false;
  }
  target = OpenFile(targetPath, "ab");
  if (target == nullptr) return false;
  if (HoldFileExclusively(target)) return true;
  std::fclose(target);
  target = nullptr;
  return false;
}

}  // namespace velmarin
