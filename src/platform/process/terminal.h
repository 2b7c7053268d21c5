#pragma once

namespace velmarin {

// Whether the program's standard output is a terminal (a console window on
// Windows), where a line may be redrawn in place; a file or a pipe gets
// plain lines only.
bool StandardOutputIsTerminal();

}  // namespace velmarin
