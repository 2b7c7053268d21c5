#pragma once
#include <filesystem>
#include <string>

namespace velmarin::test {

// A path as one word of a POSIX shell command line: in single quotes, a
// single quote in it closed, escaped and reopened. (A Windows command line
// quotes its paths in console_run_windows.h, in wide characters.)
inline std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace velmarin::test
