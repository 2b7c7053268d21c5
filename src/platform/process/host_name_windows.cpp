#include <windows.h>

#include "platform/files/utf8_path.h"
#include "platform/process/host_name.h"

namespace velmarin {

// The computer's name as UTF-8, whatever the code page: Windows allows
// letters of any script in it.
std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return Utf8Name(std::filesystem::path(std::wstring(name, size)));
}

}  // namespace velmarin
