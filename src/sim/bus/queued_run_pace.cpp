#include "sim/bus/queued_run_pace.h"

#include <algorithm>

namespace velmarin::sim {
namespace {

std::uint64_t SlotNs(int packetsPerMicroframe) {
  return TVirtualBoard::kMicroframeNs / static_cast<std::uint64_t>(std::max(packetsPerMicroframe, 1));
}

}  // namespace

TQueuedRunPace::TQueuedRunPace(const TVirtualBoard& board, std::uint64_t startNs)
    : outSlotNs_(SlotNs(board.PacketsPerMicroframe)),
      inSlotNs_(SlotNs(board.ReplyPacketsPerMicroframe)),
      handlingNs_(board.QueuedBlockNs),
      roundTripNs_(board.RequestLatencyNs),
      buffers_(static_cast<std::size_t>(std::max(board.ReplyPacketBuffers, 1))),
      lastOutNs_(startNs),
      lastStartNs_(startNs),
      firmwareFreeNs_(startNs),
      lastInNs_(startNs) {}

std::uint64_t TQueuedRunPace::NextStartNs() {
  // The command endpoint holds one packet: the next comes in once the
  // firmware has taken the one before.
  lastOutNs_ = std::max(lastOutNs_ + outSlotNs_, lastStartNs_);
  // The firmware takes a block only with a reply buffer free, so that a
  // reply always has room: with every buffer full it waits for the host to
  // take the oldest.
  const std::uint64_t bufferFree = taken_.size() < buffers_ ? 0 : taken_.front();
  lastStartNs_ = std::max({lastOutNs_, firmwareFreeNs_, bufferFree});
  return lastStartNs_;
}

void TQueuedRunPace::Handled(bool replied) {
  firmwareFreeNs_ = lastStartNs_ + handlingNs_;
  if (!replied) return;
  lastInNs_ = std::max(firmwareFreeNs_, lastInNs_) + inSlotNs_;
  taken_.push_back(lastInNs_);
  if (taken_.size() > buffers_) taken_.pop_front();
}

std::uint64_t TQueuedRunPace::EndNs() const { return std::max(firmwareFreeNs_, lastInNs_) + roundTripNs_; }

}  // namespace velmarin::sim
