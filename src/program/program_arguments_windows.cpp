#include <windows.h>
#include <shellapi.h>

#include "platform/files/utf8_path.h"
#include "program/program_arguments.h"

namespace velmarin {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Only when the system cannot split its own command line: the C runtime's.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Name(std::filesystem::path(wide[i])));
  LocalFree(wide);
  return arguments;
}

}  // namespace velmarin
