#include <unistd.h>

#include "platform/process/terminal.h"

namespace velmarin {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace velmarin
