#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process/terminal.h"

namespace velmarin {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

TTerminalSize StandardOutputSize() {
  TTerminalSize size;
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0) {
    if (window.ws_col > 0) size.Columns = window.ws_col;
    if (window.ws_row > 0) size.Rows = window.ws_row;
  }
  return size;
}

bool TerminalShowsUtf8() {
  // The locale the terminal's user chose, as the C library would take it:
  // the first of these set decides. The program's own locale stays "C".
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace velmarin
