#pragma once

namespace velmarin {

// Whether the program's standard output is a terminal (a console window on
// Windows), where a line may be redrawn in place; a file or a pipe gets
// plain lines only.
bool StandardOutputIsTerminal();

// The size of the terminal the standard output is on, in character cells.
struct TTerminalSize {
  int Columns = 80;
  int Rows = 24;
};
// Read afresh at each call, so a resized terminal is followed; 80 x 24 when
// the output is no terminal or its size cannot be told.
TTerminalSize StandardOutputSize();

// Whether the terminal shows UTF-8 text as such ("…" as one character); a
// terminal that does not is given ASCII where the program has a choice.
bool TerminalShowsUtf8();

}  // namespace velmarin
