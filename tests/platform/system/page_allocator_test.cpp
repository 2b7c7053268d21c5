/*
 * Checks that pages arrive zeroed and writable, and that a request for zero bytes gives null,
 * which Release takes back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory/page_allocator.h"

namespace velmarin {
namespace {

TEST(MappedPageAllocator, GivesZeroedWritableMemory) {
  TMappedPageAllocator pages;
  constexpr std::size_t kBytes = 600000;
  auto* memory = static_cast<unsigned char*>(pages.Allocate(kBytes));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory[0], 0);
  // 600000 is no multiple of 4096, so with such pages this byte lies in a partly used one.
  EXPECT_EQ(memory[kBytes - 1], 0);
  std::memset(memory, 0xA5, kBytes);
  EXPECT_EQ(memory[kBytes / 2], 0xA5);
  pages.Release(memory, kBytes);
}

TEST(MappedPageAllocator, NothingForZeroBytes) {
  TMappedPageAllocator pages;
  EXPECT_EQ(pages.Allocate(0), nullptr);
  pages.Release(nullptr, 0);
}

}  // namespace
}  // namespace velmarin
