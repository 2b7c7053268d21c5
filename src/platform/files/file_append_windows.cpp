/*
 * Appends text through a handle that can only add at the end, and reports failures as text, an
 * empty string meaning success. Both public functions open through one helper, which leaves no
 * handle open when it fails; otherwise the caller must close it.
 */
#include <windows.h>

#include "platform/files/file_append.h"
#include "platform/files/utf8_path.h"

namespace velmarin {
namespace {

std::string SystemError(DWORD error) { return "Windows error " + std::to_string(error); }

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
// the file as it is at that moment, whoever else appends to it.
HANDLE OpenForAppending(const std::string& file, std::string& problem) {
  const HANDLE handle = CreateFileW(Utf8Path(file).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    problem = SystemError(GetLastError());
    return handle;
  }
  // A name can also open a console or a pipe, so the kind is checked on the open handle.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    problem = "not a plain file";
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

std::string AppendToFile(const std::string& file, const std::string& text) {
  std::string problem;
  const HANDLE handle = OpenForAppending(file, problem);
  if (handle == INVALID_HANDLE_VALUE) return problem;
  DWORD wrote = 0;
  // One call carries the whole text, so a short count is reported as an error; a second write
  // could land after another program's line.
  if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr)) {
    problem = SystemError(GetLastError());
  } else if (wrote != text.size()) {
    problem = "only part of the line was written";
  } else if (!FlushFileBuffers(handle)) {
    problem = SystemError(GetLastError());
  }
  // Reached after success and failure alike; the error code was read before this call could change
  // it.
  CloseHandle(handle);
  return problem;
}

std::string CheckAppendable(const std::string& file) {
  std::string problem;
  const HANDLE handle = OpenForAppending(file, problem);
  if (handle == INVALID_HANDLE_VALUE) return problem;
  CloseHandle(handle);
  return {};
}

}  // namespace velmarin
