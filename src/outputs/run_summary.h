#pragma once
#include <cstddef>
#include <string>

namespace velmarin {

// How the closing line of a run of several boards begins: "4 boards: 3 updated".
inline std::string BoardsUpdated(std::size_t total, std::size_t updated) {
  return std::to_string(total) + (total == 1 ? " board: " : " boards: ") + std::to_string(updated) + " updated";
}

}  // namespace velmarin
