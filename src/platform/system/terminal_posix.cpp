#include <unistd.h>

#include "platform/system/terminal.h"

namespace velmarin {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace velmarin
