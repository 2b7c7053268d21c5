#pragma once
#include <cstdint>

#include "platform/memory/page_allocator.h"

namespace velmarin {

// A sample buffer in page memory of the operating system.
class TByteFifoBuffer {
 public:
  // Takes capacity bytes from the page allocator; on failure Memory stays null
  // while Capacity keeps the requested size.
  TByteFifoBuffer(TPageAllocator& pages, std::int32_t capacityBytes);
  virtual ~TByteFifoBuffer();
  TByteFifoBuffer(const TByteFifoBuffer&) = delete;
  TByteFifoBuffer& operator=(const TByteFifoBuffer&) = delete;

  // Takes new memory when the capacity changes (Capacity is 0 if that fails); always ends empty. Returns 0.
  std::int32_t Resize(std::int32_t capacityBytes);
  void Clear();

  void* Memory = nullptr;
  std::int32_t Capacity = 0;
  std::int32_t ReadPos = 0;
  std::int32_t WritePos = 0;

 private:
  void ReleaseMemory();
  TPageAllocator& pages_;
  std::int32_t allocatedBytes_ = 0;
};

// The same buffer sized in 16-bit words.
class TWordFifoBuffer final : public TByteFifoBuffer {
 public:
  TWordFifoBuffer(TPageAllocator& pages, std::int32_t capacityWords) : TByteFifoBuffer(pages, capacityWords * 2) {}
};

}  // namespace velmarin
