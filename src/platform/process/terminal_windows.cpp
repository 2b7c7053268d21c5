#include <windows.h>

#include "platform/process/terminal.h"

namespace velmarin {

bool StandardOutputIsTerminal() {
  // A console answers GetConsoleMode; a file or a pipe does not.
  DWORD mode = 0;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) return false;
  // Lets the station's view move the cursor with the terminal's own codes.
  SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

TTerminalSize StandardOutputSize() {
  // The window onto the console's buffer is what the user sees.
  TTerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0) size.Columns = columns;
    if (rows > 0) size.Rows = rows;
  }
  return size;
}

bool TerminalShowsUtf8() {
  // The program sets its console to UTF-8 as it starts (UseParentConsole).
  return GetConsoleOutputCP() == CP_UTF8;
}

}  // namespace velmarin
