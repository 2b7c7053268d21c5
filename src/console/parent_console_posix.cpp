#include "console/parent_console.h"

namespace velmarin {

void UseParentConsole() {}

}  // namespace velmarin
