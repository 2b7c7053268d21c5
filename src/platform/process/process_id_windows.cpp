#include <windows.h>

#include "platform/process/process_id.h"

namespace velmarin {

std::uint64_t ThisProcessId() { return static_cast<std::uint64_t>(GetCurrentProcessId()); }

bool ProcessRuns(std::uint64_t id) {
  if (id == 0 || id > MAXDWORD) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) {
    // A process of another user's, or of a higher integrity level, runs; an
    // id that names none is refused as a parameter.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return !ended;
}

}  // namespace velmarin
