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
  explicit TDebuggerSink(bool alsoStderr) : alsoStderr_(alsoStderr) {}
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

std::unique_ptr<TDebugSink> DebugSinkFromEnvironment() {
  return std::make_unique<TDebuggerSink>(std::getenv("VELMARIN_DEBUG") != nullptr);
}

}  // namespace velmarin
