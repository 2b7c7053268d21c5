#include "platform/process/closed_output.h"

namespace velmarin {

// A write to a closed pipe fails on Windows; no signal ends the program.
void KeepRunningWhenOutputCloses() {}

}  // namespace velmarin
