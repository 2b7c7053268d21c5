#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/plugging/device_watch.h"

namespace velmarin::test {

// A bus that shows one list of interface paths after another, one per look;
// the last list stays.
class TScriptedWatch final : public TDeviceWatch {
 public:
  explicit TScriptedWatch(std::deque<std::vector<std::string>> lists) : lists_(std::move(lists)) {}
  bool Present(std::vector<std::string>& paths) override {
    paths = lists_.front();
    if (lists_.size() > 1) lists_.pop_front();
    return true;
  }

 private:
  std::deque<std::vector<std::string>> lists_;
};

}  // namespace velmarin::test
