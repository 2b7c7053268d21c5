/*
 * Returns getpid() as a long, so callers need no POSIX type.
 */
#include <unistd.h>

#include "support/programs/this_process.h"

namespace velmarin::test {

long ThisProcessId() { return static_cast<long>(getpid()); }

}  // namespace velmarin::test
