#pragma once
#include <iosfwd>
#include <vector>

#include "platform/recording/session_recording.h"

namespace velmarin {

class TForm1;

// A session recorded in the window, played again in it for whoever reads the
// problem report: once the window is up, each recorded press of Update is
// made with its board, steps and Verify box, the questions get the recorded
// answers, and the window closes after the last press, as its user closed
// it. False, with the reason said, when a press cannot be read: nothing is
// then pressed.
bool ReplayInWindow(TForm1& form, const std::vector<TRecordedPress>& presses,
                    const std::vector<TRecordedAnswer>& answers, std::ostream& errors);

}  // namespace velmarin
