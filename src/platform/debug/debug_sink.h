#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Where the bracketed diagnostic lines ("[ADAPTER0] protocol: 2") go. They are
// for developers, never shown in the window.
class TDebugSink {
 public:
  virtual ~TDebugSink() = default;
  virtual void Write(std::string_view line) = 0;
};

class TNullDebugSink final : public TDebugSink {
 public:
  void Write(std::string_view) override {}
};

// Writes each line to standard error: by `write` when given (the program's
// way to standard error, which keeps a view on the terminal whole), else
// straight.
class TStderrDebugSink final : public TDebugSink {
 public:
  explicit TStderrDebugSink(std::function<void(std::string_view)> write = {}) : write_(std::move(write)) {}
  void Write(std::string_view line) override;

 private:
  std::function<void(std::string_view)> write_;
};

// Keeps the lines, for tests.
class TCapturingDebugSink final : public TDebugSink {
 public:
  void Write(std::string_view line) override { lines_.emplace_back(line); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// The program's sink: standard error when VELMARIN_DEBUG is set (by `write`
// when given), else nothing.
std::unique_ptr<TDebugSink> DebugSinkFromEnvironment(std::function<void(std::string_view)> write = {});

}  // namespace velmarin
