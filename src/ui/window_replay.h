#pragma once
#include <functional>
#include <iosfwd>
#include <vector>

#include "recording/session_recording.h"

namespace velmarin {

class TForm1;

// A session recorded in the window, played again in it for whoever reads the
// problem report: once the window is up, each recorded press of Update is
// made with its board, steps and Verify box, the questions get the recorded
// answers, and the window closes after the last press, as its user closed
// it. False, with the reason said, when a press cannot be read: nothing is
// then pressed.
//
// lookDue says the recorded window looked at the bus next and found boards
// plugged in or pulled out: before each press and before closing, the
// window looks as long as it does, so each change is logged and the boards
// are scanned again where the recorded window did.
bool ReplayInWindow(TForm1& form, const std::vector<TRecordedPress>& presses,
                    const std::vector<TRecordedAnswer>& answers, std::ostream& errors,
                    std::function<bool()> lookDue = {});

}  // namespace velmarin
