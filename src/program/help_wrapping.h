#pragma once
#include <string>

namespace velmarin {

// A help text fitted to a terminal WIDTH columns wide. A line that fits is
// kept as it is. A longer one is broken between words; its next lines start
// where its text began: an option's description under the description
// column ("  --steps LIST    comma-separated: ..."), a named line's text
// under its start ("  CI:   10 OEM, ..."), a line of prose under its first
// word. Where that column leaves too little room, the description
// starts on a line of its own, further left. Only a word longer than the
// room itself passes the width.
std::string WrappedHelp(const std::string& text, int width);

}  // namespace velmarin
