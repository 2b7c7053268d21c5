#pragma once
#include <cstdint>

namespace velmarin {

// done of total as a whole percentage, rounded to the nearest; 100 for nothing to do.
inline int ProgressPercent(std::int64_t done, std::int64_t total) {
  return total <= 0 ? 100 : static_cast<int>((done * 100 + total / 2) / total);
}

}  // namespace velmarin
