// On Windows there is no system journal: --log journal is refused before
// any board is touched, with what to give instead.
#include <gtest/gtest.h>

#include <sstream>

#include "program/console_program.h"
#include "program/program_options.h"

namespace velmarin {
namespace {

TEST(PassJournalOnWindows, LogJournalIsRefusedWithStatus2AndAReason) {
  for (const TProgramKind kind : {TProgramKind::Console, TProgramKind::Window}) {
    const TProgramOptions options =
        ParseProgramOptions({"--unattended", "--board", "0", "--simulate", "--log", "journal"}, kind);
    ASSERT_EQ(options.Error, "");
    std::ostringstream out, errors;
    EXPECT_EQ(AnswerCommandLine(options, kind, out, errors), std::optional<int>(2));
    EXPECT_EQ(errors.str(),
              "velmarin-update: cannot write the log journal: there is no system journal on Windows; name a file "
              "(--log .\\journal for a file of that name)\n");
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace velmarin
