/*
 * Looks up adapters and board records by index. An index outside 0..16 gives nullptr instead of an
 * array access, so callers can pass an unchecked index and test the result.
 */
#include "link/board_link.h"

namespace velmarin {

// Zero is a valid cached answer, so the entries must start at -1 to be asked.
TBoardLink::TBoardLink(TPlatform& platform) : Platform(platform) { StatusBitCache.fill(-1); }

TUSBAdapter* TBoardLink::Adapter(std::int32_t board) const {
  if (board < 0 || board >= kAdapterSlots) return nullptr;
  return Adapters[static_cast<std::size_t>(board)].get();
}

TBoard* TBoardLink::Board(std::int32_t board) {
  if (board < 0 || board >= kAdapterSlots) return nullptr;
  return &Boards[static_cast<std::size_t>(board)];
}

const TBoard* TBoardLink::Board(std::int32_t board) const {
  if (board < 0 || board >= kAdapterSlots) return nullptr;
  return &Boards[static_cast<std::size_t>(board)];
}

bool IsBoardOpen(const TBoardLink& link, std::int32_t board) {
  const TUSBAdapter* adapter = link.Adapter(board);
  return adapter != nullptr && adapter->IsOpen();
}

}  // namespace velmarin
