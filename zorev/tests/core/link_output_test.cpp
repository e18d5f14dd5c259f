/*
 * Checks the limit on output waiting for a peer: admits() adds up the bytes the library still
 * holds, the new message, one kMessageCost for it and one for each pong still alive, and refuses
 * once the sum passes kBound. A refusal is final for that LinkOutput.
 */
#include <gtest/gtest.h>

#include "zorev/clientcomm/link_output.h"

namespace quarn::test {
namespace {

constexpr std::uint64_t kBound = LinkOutput::kBound;
constexpr std::uint64_t kCost = LinkOutput::kMessageCost;

TEST(LinkOutput, RefusesWhatWouldWaitPastTheBoundAndNothingAfterwards) {
  LinkOutput output;
  EXPECT_TRUE(output.admits(0, kBound - kCost));
  EXPECT_TRUE(output.admits(kBound - kCost - 100, 100));
  EXPECT_FALSE(output.overBound());
  // With 100 bytes the sum was exactly kBound, which still fits; one byte more passes it.
  EXPECT_FALSE(output.admits(kBound - kCost - 100, 101));
  EXPECT_TRUE(output.overBound());
  // Once over, the link is closing: a peer that starts reading again gets nothing more on it.
  EXPECT_FALSE(output.admits(0, 0));
}

TEST(LinkOutput, EmptyPongsCountUntilWritten) {
  LinkOutput output;
  std::vector<std::shared_ptr<int>> queued;
  while (output.admits(0, 0)) {
    queued.push_back(std::make_shared<int>());
    output.addPong(queued.back());
  }
  EXPECT_EQ(queued.size(), kBound / kCost);

  LinkOutput reading;
  for (int pong = 0; pong < 10 * static_cast<int>(kBound / kCost); ++pong) {
    ASSERT_TRUE(reading.admits(0, 0)) << pong;
    reading.addPong(std::make_shared<int>());  // written at once
  }
}

TEST(LinkOutput, QueuedPongsAndTheLibrarysBytesCountTogether) {
  LinkOutput output;
  const auto waiting = std::make_shared<int>();
  output.addPong(waiting);
  // Two costs, the waiting pong's and the message's own, bring this to kBound + 1.
  EXPECT_FALSE(output.admits(kBound - 2 * kCost + 1, 0));

  LinkOutput written;
  // Nothing here keeps the pointer, so the pong stops counting when this statement ends.
  written.addPong(std::make_shared<int>());
  EXPECT_TRUE(written.admits(kBound - kCost, 0));
}

}  // namespace
}  // namespace quarn::test
