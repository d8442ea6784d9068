#include "engine/large_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace quillon {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A byte that differs from its neighbours and from any page or block start,
// so pages moved to the wrong place, or dropped, show.
char PatternAt(size_t i) { return static_cast<char>((i * 131 + i / 4093) % 251); }

bool HoldsPattern(const char* p, size_t nFrom, size_t nTo) {
  for (size_t i = nFrom; i < nTo; ++i) {
    if (p[i] != PatternAt(i)) return false;
  }
  return true;
}

// A buffer that grows as a long line's does: within its last stretch, onto
// new stretches, and from a size that ends inside one. Every byte written
// before a step is still there after it.
TEST(LargeMemoryTest, GrowingKeepsEveryByte) {
  const size_t kSizes[] = {kMiB + 3, kMiB + 5000, 3 * kMiB + 1, 4 * kMiB, 9 * kMiB + 77};
  size_t nSize = kSizes[0];
  auto* p = static_cast<char*>(large_memory::Allocate(nSize));
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < nSize; ++i) p[i] = PatternAt(i);
  for (size_t nNew : kSizes) {
    if (nNew == nSize) continue;
    SCOPED_TRACE(nNew);
    p = static_cast<char*>(large_memory::Grow(p, nSize, nNew));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HoldsPattern(p, 0, nSize));
    for (size_t i = nSize; i < nNew; ++i) p[i] = PatternAt(i);
    nSize = nNew;
  }
  EXPECT_TRUE(HoldsPattern(p, 0, nSize));
  large_memory::Release(p, nSize);
}

TEST(LargeMemoryTest, ImpossibleSizesAreRefused) {
  EXPECT_EQ(large_memory::Allocate(SIZE_MAX), nullptr);
  EXPECT_EQ(large_memory::Allocate(SIZE_MAX / 2), nullptr);
  void* p = large_memory::Allocate(kMiB);
  ASSERT_NE(p, nullptr);
  std::memset(p, 'x', kMiB);
  EXPECT_EQ(large_memory::Grow(p, kMiB, SIZE_MAX - 5), nullptr);
  // Refused growth leaves the block as it was.
  EXPECT_EQ(static_cast<char*>(p)[kMiB - 1], 'x');
  large_memory::Release(p, kMiB);
}

// An array that grows past the size where it moves to that memory, and one
// made at its size at once, hold what was put in them.
TEST(LargeArrayTest, ValuesSurviveTheMoveBetweenAllocators) {
  const size_t nCount = 3 * large_memory::kFrom / sizeof(uint32_t) + 11;
  LargeArray<uint32_t> grown;
  for (size_t i = 0; i < nCount; ++i) grown.push_back(static_cast<uint32_t>(i * 7));
  LargeArray<uint32_t> sized;
  sized.resize(nCount);
  for (size_t i = 0; i < nCount; ++i) sized[i] = static_cast<uint32_t>(i * 7);
  EXPECT_EQ(grown, sized);
  grown.resize(10);
  grown.shrink_to_fit();
  EXPECT_EQ(grown.back(), 63u);
}

}  // namespace
}  // namespace quillon
