#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "support/occurrences.h"

namespace velmarin::test {

// What a program running beside the test prints, as it comes: the thread
// that reads the program's output adds to it and says when it ends; the test
// waits on it for a line to act at.
class TProgramOutput {
 public:
  void Add(std::string_view part) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_.append(part);
    changed_.notify_all();
  }
  void End() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Waits until the output holds text count times (or the output ends);
  // true when it does. The test's own timeout bounds the wait.
  bool AwaitOutput(const std::string& text, std::size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return Occurrences(text_, text) >= count || ended_; });
    return Occurrences(text_, text) >= count;
  }
  // Waits until the output from `from` on holds the text (true), or until the
  // output ends or the bound passes (false). The bound is for a program that
  // hangs, not a measure of speed.
  bool WaitFor(const std::string& text, std::size_t from, std::chrono::seconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return text_.find(text, from) != std::string::npos || ended_; });
    return text_.find(text, from) != std::string::npos;
  }
  std::string Text() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
};

}  // namespace velmarin::test
