#include <windows.h>

#include "platform/files/file_name_case.h"

namespace velmarin {

std::string FileNameAsCompared(const std::string& name) {
  if (name.empty()) return name;
  const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return name;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  // NTFS compares names by upper-casing them with its own table, which is
  // the invariant one; kernel32 has it (user32's CharLowerBuffW would make
  // the console updater load user32 for no window at all).
  std::wstring upper(wide.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, upper.data(), length, nullptr,
                    nullptr, 0) == length) {
    wide = upper;
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return name;
  std::string compared(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, compared.data(), bytes, nullptr, nullptr);
  return compared;
}

}  // namespace velmarin
