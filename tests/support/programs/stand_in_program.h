#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmarin::test {

// A shell script in the folder standing in for the program a parallel run or
// a station starts; returns its path.
inline std::filesystem::path WriteStandIn(const std::filesystem::path& folder, const char* script) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "stand-in";
  std::ofstream(program) << script;
  chmod(program.c_str(), 0755);
  return program;
}

}  // namespace velmarin::test
