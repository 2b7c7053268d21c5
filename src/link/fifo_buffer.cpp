/*
 * Owns the page memory behind a byte FIFO, from the constructor through any resize to the
 * destructor. The size actually allocated is kept apart from Capacity, because the release must
 * name that size.
 */
#include "link/fifo_buffer.h"

namespace velmarin {

TByteFifoBuffer::TByteFifoBuffer(TPageAllocator& pages, std::int32_t capacityBytes)
    : Capacity(capacityBytes), pages_(pages) {
  if (capacityBytes > 0) Memory = pages_.Allocate(static_cast<std::size_t>(capacityBytes));
  if (Memory != nullptr) allocatedBytes_ = capacityBytes;
}

TByteFifoBuffer::~TByteFifoBuffer() { ReleaseMemory(); }

void TByteFifoBuffer::ReleaseMemory() {
  if (Memory != nullptr) pages_.Release(Memory, static_cast<std::size_t>(allocatedBytes_));
  Memory = nullptr;
  allocatedBytes_ = 0;
}

// An unchanged capacity keeps the memory and only empties the FIFO. Otherwise the old block goes
// first, and a failed allocation leaves Capacity 0 while the result is still 0.
std::int32_t TByteFifoBuffer::Resize(std::int32_t capacityBytes) {
  if (capacityBytes != Capacity) {
    ReleaseMemory();
    Capacity = 0;
    if (capacityBytes > 0) Memory = pages_.Allocate(static_cast<std::size_t>(capacityBytes));
    if (Memory != nullptr) {
      allocatedBytes_ = capacityBytes;
      Capacity = capacityBytes;
    }
  }
  Clear();
  return 0;
}

void TByteFifoBuffer::Clear() {
  ReadPos = 0;
  WritePos = 0;
}

}  // namespace velmarin
