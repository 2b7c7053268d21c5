/*
 * Takes zeroed pages from mmap and returns them with munmap, which needs the size given to
 * Allocate.
 */
#include <sys/mman.h>

#include "platform/memory/page_allocator.h"

namespace velmarin {

void* TMappedPageAllocator::Allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null, so it is translated for the caller.
  return memory == MAP_FAILED ? nullptr : memory;
}

void TMappedPageAllocator::Release(void* memory, std::size_t bytes) {
  if (memory != nullptr && bytes != 0) munmap(memory, bytes);
}

}  // namespace velmarin
