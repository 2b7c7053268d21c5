#pragma once
#include <cstdint>

namespace velmarin {

// Results of the board operations. They never throw; these integers are the
// whole story a caller gets.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotOpen = -1;
inline constexpr std::int32_t kBadArgument = -2;
inline constexpr std::int32_t kRefused = -99;
// What the driver query and the loader download give for a board that is not open.
inline constexpr std::int32_t kNotOpenMarker = 0x55000000;

}  // namespace velmarin
