#include <windows.h>

#include "platform/memory/page_allocator.h"

namespace velmarin {

// Reserved and committed at once; Windows backs committed pages with physical
// memory only when they are first touched.
void* TMappedPageAllocator::Allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void TMappedPageAllocator::Release(void* memory, std::size_t bytes) {
  if (memory != nullptr && bytes != 0) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace velmarin
