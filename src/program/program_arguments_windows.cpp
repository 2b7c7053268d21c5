#include <windows.h>

#include "platform/files/utf8_path.h"
#include "program/program_arguments.h"

// The C runtime's own split of the wide command line (msvcrt.dll), by the
// same rules as its char one: the child runs' command lines are quoted for
// them. Taken from the C runtime rather than from shell32.dll, which would
// bring the window system's DLLs into the console updater.
namespace {
struct TStartupInfo {
  int NewMode;
};
}  // namespace
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards,
                              TStartupInfo* startup);

namespace velmarin {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  TStartupInfo startup{0};
  // Only when the C runtime cannot split its own command line: the char one.
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) < 0 || wide == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Name(std::filesystem::path(wide[i])));
  return arguments;
}

}  // namespace velmarin
