/*
 * Checks which requests two allocators grant or refuse, and that returned memory is handed out
 * again: one deals in equal blocks, the other in a ring whose blocks come back only at its two
 * ends.
 */
#include "airplay/receiver/audio/block_allocator.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace airplay {
namespace {

TEST(FixedAllocator, HandsOutEachWholeBlockOnce) {
  // Blocks of 3 bytes are rounded up to 4, so 100 bytes make 25 of them and a request for 4 still
  // fits.
  FixedAllocator allocator(100, 3);
  EXPECT_EQ(allocator.Get(5), nullptr);
  uint8_t* first = allocator.Get(4);
  for (int i = 1; i < 25; ++i) EXPECT_EQ(allocator.Get(1), first + 4 * i);
  EXPECT_EQ(allocator.Get(1), nullptr);
  allocator.Free(first + 8, 4);
  EXPECT_EQ(allocator.Get(4), first + 8);
}

TEST(RingAllocator, WrapsOnlyIntoRoomThatIsStrictlyFree) {
  RingAllocator ring(100);
  uint8_t *first = ring.Get(30), *second = ring.Get(30), *third = ring.Get(30);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(ring.Get(30), nullptr);
  EXPECT_FALSE(ring.Free(second, 30));
  EXPECT_TRUE(ring.Free(first, 30));
  // The 30 bytes freed at the start would fit exactly, but a wrapped block must leave a gap before
  // the oldest one.
  EXPECT_EQ(ring.Get(30), nullptr);
  EXPECT_TRUE(ring.Free(second, 30));
  EXPECT_EQ(ring.Get(30), first);
}

TEST(RingAllocator, DoesNotJamWhenAWrappedBlockIsTakenBack) {
  RingAllocator ring(100);
  uint8_t *first = ring.Get(40), *second = ring.Get(40);
  ring.Free(first, 40);
  // With bytes 40 to 80 in use, only 20 remain at the end, so this block goes to the start and is
  // given back as the newest.
  ring.Free(ring.Get(30), 30);
  uint8_t *third = ring.Get(12), *fourth = ring.Get(12);
  EXPECT_TRUE(ring.Free(second, 40));
  EXPECT_TRUE(ring.Free(third, 12));
  EXPECT_TRUE(ring.Free(fourth, 12));
}

TEST(RingAllocator, NeverOverlapsBlocksAndAlwaysTakesBackItsEnds) {
  RingAllocator ring(256);
  std::deque<std::pair<uint8_t*, size_t>> live;
  std::minstd_rand random(1);
  for (int step = 0; step < 20000; ++step) {
    if (const auto choice = random() % 4; choice < 2) {
      const size_t size = 1 + random() % 60;
      uint8_t* block = ring.Get(size);
      // A refusal is acceptable only while something is live: an empty ring of 256 must grant up
      // to 60 wherever its ends stand.
      ASSERT_TRUE(block || !live.empty());
      if (!block) continue;
      for (const auto& [other, otherSize] : live) {
        ASSERT_TRUE(block + size <= other || other + otherSize <= block);
      }
      live.emplace_back(block, size);
    } else if (!live.empty()) {
      const auto end = choice == 2 ? live.begin() : live.end() - 1;
      ASSERT_TRUE(ring.Free(end->first, end->second));
      live.erase(end);
    }
  }
}

}  // namespace
}  // namespace airplay
