// On Windows the diagnostic lines always go to the debugger's output (a
// debugger or DebugView shows them), and to standard error as well when
// VELMARIN_DEBUG is set.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/debug/debug_sink.h"

namespace velmarin {
namespace {

class TDebuggerSink final : public TDebugSink {
 public:
  TDebuggerSink(bool alsoStderr, std::function<void(std::string_view)> write)
      : alsoStderr_(alsoStderr), stderr_(std::move(write)) {}
  void Write(std::string_view line) override {
    const std::string text = std::string(line) + "\n";
    OutputDebugStringA(text.c_str());
    if (alsoStderr_) stderr_.Write(line);
  }

 private:
  bool alsoStderr_;
  TStderrDebugSink stderr_;
};

}  // namespace

std::unique_ptr<TDebugSink> DebugSinkFromEnvironment(std::function<void(std::string_view)> write) {
  return std::make_unique<TDebuggerSink>(std::getenv("VELMARIN_DEBUG") != nullptr, std::move(write));
}

}  // namespace velmarin
