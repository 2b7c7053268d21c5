#include "platform/debug/debug_sink.h"

#include <cstdio>

namespace velmarin {

void TStderrDebugSink::Write(std::string_view line) {
  if (write_) {
    write_(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace velmarin
