#include <windows.h>

#include "platform/system/file_name_case.h"

namespace velmarin {

std::string FileNameAsCompared(const std::string& name) {
  if (name.empty()) return name;
  const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return name;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return name;
  std::string lower(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, lower.data(), bytes, nullptr, nullptr);
  return lower;
}

}  // namespace velmarin
