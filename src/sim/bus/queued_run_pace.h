#pragma once
#include <cstdint>
#include <deque>

#include "sim/board/virtual_board.h"

namespace velmarin::sim {

// The times of a run of command blocks the host queues without waiting for
// each, on the virtual clock: each block's packet comes over the bus in its
// share of a microframe once the command endpoint's buffer is free; the
// firmware takes it when it is done with the block before and a buffer of the
// reply endpoint is free (it stalls meanwhile), and handles it; the host takes
// each reply in its share of a microframe.
class TQueuedRunPace {
 public:
  TQueuedRunPace(const TVirtualBoard& board, std::uint64_t startNs);

  // When the firmware takes the next block.
  std::uint64_t NextStartNs();
  // That block has been handled; replied: it left a reply for the host.
  void Handled(bool replied);
  // When the host knows every block and reply of the run is through.
  std::uint64_t EndNs() const;

 private:
  std::uint64_t outSlotNs_;
  std::uint64_t inSlotNs_;
  std::uint64_t handlingNs_;
  std::uint64_t roundTripNs_;
  std::size_t buffers_;
  std::uint64_t lastOutNs_;       // the last block's packet came in
  std::uint64_t lastStartNs_;     // the firmware took the last block (its OUT buffer was free again)
  std::uint64_t firmwareFreeNs_;  // the firmware is done with the last block
  std::uint64_t lastInNs_;        // the host took the last reply
  std::deque<std::uint64_t> taken_;  // when the host took each of the last replies, one per buffer
};

}  // namespace velmarin::sim
