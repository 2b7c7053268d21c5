#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "platform/process/process_id.h"

namespace velmarin {

std::uint64_t ThisProcessId() { return static_cast<std::uint64_t>(::getpid()); }

bool ProcessRuns(std::uint64_t id) {
  // 0 and negative ids name process groups to kill(), not processes.
  if (id == 0 || id > static_cast<std::uint64_t>(INT_MAX)) return false;
  if (::kill(static_cast<pid_t>(id), 0) == 0) return true;
  // It runs, but under another user, who may not be signalled from here.
  return errno == EPERM;
}

}  // namespace velmarin
