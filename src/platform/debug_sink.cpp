#include "platform/debug_sink.h"

#include <cstdio>
#include <cstdlib>

namespace velmarin {

void TStderrDebugSink::Write(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

std::unique_ptr<TDebugSink> DebugSinkFromEnvironment() {
  if (std::getenv("VELMARIN_DEBUG") != nullptr) return std::make_unique<TStderrDebugSink>();
  return std::make_unique<TNullDebugSink>();
}

}  // namespace velmarin
