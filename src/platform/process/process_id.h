#pragma once
#include <cstdint>

namespace velmarin {

// This program's process id, as the system numbers it.
std::uint64_t ThisProcessId();

// Whether a process of this id runs now (one of another user's included). A
// process that ended and has not been waited for yet counts as ended; an id
// the system cannot have given counts as no process.
bool ProcessRuns(std::uint64_t id);

}  // namespace velmarin
