#pragma once
#include <sys/wait.h>
#include <cstdint>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "support/temporary_folder.h"
#include <string>

namespace velmarin::test {

// What a run of the program printed and how it ended.
struct TProgramRun {
  std::string Output;
  int Status = -1;
  bool Printed(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

// Runs a shell command line, standard error with standard output.
inline TProgramRun RunCommandLine(const std::string& commandLine) {
  TProgramRun run;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t count = 0;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Output.append(buffer.data(), count);
  const int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the program with these arguments (a shell-quoted string).
inline TProgramRun RunProgram(const std::string& arguments) {
  return RunCommandLine(std::string("QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM + "' " + arguments);
}

}  // namespace velmarin::test
