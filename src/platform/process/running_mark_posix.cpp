#include "platform/process/running_mark.h"

namespace velmarin {

// dpkg replaces a running program's files whole (a new inode each): nothing
// to mark.
std::unique_ptr<TRunningMark> MarkProgramRunning() { return nullptr; }

}  // namespace velmarin
