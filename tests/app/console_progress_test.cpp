// The running step's progress on the console: redrawn in place on a
// terminal, and not at all for scripts.
#include <gtest/gtest.h>

#include <sstream>

#include "console/console_window.h"

namespace velmarin {
namespace {

// What a step does to the window: its header, its gauge moving over ten
// seconds, its last log line; then the closing message.
std::string RunAStep(bool onTerminal) {
  std::ostringstream out;
  TConsoleWindow window(out, TStepSelection{}, 0, 0);
  if (onTerminal) window.ShowProgress();
  window.Log("*** Update RPD ***");
  window.Observe(run_event::TStepBegun{"RPD"});
  for (int position = 0; position <= 100; ++position) {
    run_event::TProgress progress{0, 100, position, position, -1, {}};
    progress.StepElapsedNs = static_cast<std::uint64_t>(position) * 100'000'000u;  // a tenth of a second each
    window.SetStepGauge(0, 100, position);
    window.Observe(progress);
  }
  window.Log("   verified 131072 bytes in 10.0 s");
  const TStepRecord step{"RPD", "ok", 10'000, {}};
  window.Observe(run_event::TStepEnded{&step});
  window.ShowMessage("Update successfully ended");
  // After the closing message the gauge goes back to 0: no step is running.
  window.SetStepGauge(0, 100, 0);
  window.Log("*** Finished ***");
  return out.str();
}

TEST(ConsoleProgress, OutputForScriptsStaysAsItWas) {
  EXPECT_EQ(RunAStep(false),
            "*** Update RPD ***\n   verified 131072 bytes in 10.0 s\nUpdate successfully ended\n*** Finished ***\n");
}

TEST(ConsoleProgress, ATerminalSeesThePercentAndTimeRedrawnInPlace) {
  const std::string text = RunAStep(true);
  // Each figure on one line, drawn over the one before.
  EXPECT_NE(text.find("*** Update RPD ***\n\r   RPD 0 %  0:00"), std::string::npos) << text;
  EXPECT_NE(text.find("\r   RPD 50 %  0:05"), std::string::npos) << text;
  EXPECT_NE(text.find("\r   RPD 100 %  0:10"), std::string::npos) << text;
  // The progress line is wiped before the next log line, which starts at
  // the left edge and is whole.
  const std::string wiped = "\r" + std::string(std::string("   RPD 100 %  0:10").size(), ' ') + "\r";
  EXPECT_NE(text.find(wiped + "   verified 131072 bytes in 10.0 s\n"), std::string::npos) << text;
  // Once the step has ended nothing more is drawn.
  EXPECT_TRUE(text.ends_with("\nUpdate successfully ended\n*** Finished ***\n")) << text;
  EXPECT_EQ(text.find("@"), std::string::npos);
  // Not a line per gauge setting: one per figure that changes.
  EXPECT_LE(std::count(text.begin(), text.end(), '\r'), 2 * 101 + 2);
}

}  // namespace
}  // namespace velmarin
