#pragma once
#include <cstddef>

namespace velmarin {

// Page-granular memory from the operating system, committed and read-write.
class TPageAllocator {
 public:
  virtual ~TPageAllocator() = default;
  // nullptr when the system has no memory to give.
  virtual void* Allocate(std::size_t bytes) = 0;
  virtual void Release(void* memory, std::size_t bytes) = 0;
};

// Anonymous private mappings: pages are reserved at once and only backed by
// physical memory when first touched.
class TMappedPageAllocator final : public TPageAllocator {
 public:
  void* Allocate(std::size_t bytes) override;
  void Release(void* memory, std::size_t bytes) override;
};

}  // namespace velmarin
