#include <windows.h>

#include <cstdio>

#include "console/parent_console.h"

namespace velmarin {

void UseParentConsole() {
  // The program's text is UTF-8 throughout (its manifest makes UTF-8 the code
  // page of its char-based calls): a console shows it as such.
  SetConsoleOutputCP(CP_UTF8);
  // Standard handles a parent handed over (a file, a pipe) are kept.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from the desktop: no console, none needed
  std::FILE* ignored = nullptr;
  ignored = std::freopen("CONOUT$", "w", stdout);
  ignored = std::freopen("CONOUT$", "w", stderr);
  (void)ignored;
}

}  // namespace velmarin
