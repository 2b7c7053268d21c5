#pragma once
#include <sys/wait.h>
#include <cstdint>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "support/file_bytes.h"
#include "support/programs/shell_quoted.h"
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

// What a run printed on each of its outputs apart, and how it ended.
struct TOutputsApart {
  std::string Out;
  std::string Errors;
  int Status = -1;
};

// Runs a shell command line with its standard error into errorsFile, which
// it replaces, and reads back.
inline TOutputsApart RunWithOutputsApart(const std::string& commandLine, const std::filesystem::path& errorsFile) {
  const TProgramRun run = RunCommandLine("(" + commandLine + " 2>" + Quoted(errorsFile) + ")");
  return {run.Output, FileBytes(errorsFile), run.Status};
}

// Runs the program with these arguments (a shell-quoted string).
inline TProgramRun RunProgram(const std::string& arguments) {
  return RunCommandLine(std::string("QT_QPA_PLATFORM=offscreen '") + VELMARIN_PROGRAM + "' " + arguments);
}

}  // namespace velmarin::test
