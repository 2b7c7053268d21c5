#include <cstdlib>

#include "platform/debug/debug_sink.h"

namespace velmarin {

std::unique_ptr<TDebugSink> DebugSinkFromEnvironment(std::function<void(std::string_view)> write) {
  if (std::getenv("VELMARIN_DEBUG") != nullptr) return std::make_unique<TStderrDebugSink>(std::move(write));
  return std::make_unique<TNullDebugSink>();
}

}  // namespace velmarin
