#include <cstdlib>

#include "platform/debug/debug_sink.h"

namespace velmarin {

std::unique_ptr<TDebugSink> DebugSinkFromEnvironment() {
  if (std::getenv("VELMARIN_DEBUG") != nullptr) return std::make_unique<TStderrDebugSink>();
  return std::make_unique<TNullDebugSink>();
}

}  // namespace velmarin
