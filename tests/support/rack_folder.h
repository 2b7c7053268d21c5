#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"

namespace velmarin::test {

// A board folder with the "rack" set's boards as the set makes them: board0
// 1402 at 1-1, board1 0388 at 1-2, board2 0017 at 1-3, board3 0150 at 1-4. A
// run asked for a new folder makes it whole before it looks for its (absent)
// place, and fails for want of it. For tests that name the console updater
// (VELMARIN_CONSOLE_PROGRAM).
inline void MakeRackFolder(const std::filesystem::path& boards) {
  const TProgramRun run = RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM +
                                         "' --simulate=rack --simulate-dir=" + Quoted(boards) +
                                         " --virtual-time --place=1-9");
  ASSERT_EQ(run.Status, 1) << run.Output;
}

}  // namespace velmarin::test
