// The arithmetic of downloads: bandwidth, rate limit and back-off.

#include <gtest/gtest.h>

#include <vector>

#include "spotify/playback/download/apio.h"
#include "spotify/playback/download/bandwidth_estimator.h"
#include "spotify/playback/download/rate_limiter.h"

namespace orvik::spotify {
namespace {

class BandwidthTest : public testing::Test {
 protected:
  using Verdicts = std::vector<std::pair<uint32_t, bool>>;

  void SetUp() override {
    verdicts_.clear();
    estimator_.set_bitrate(160);
  }

  // Chunks that take a second each.
  uint32_t Receive(int chunks, uint32_t kbps) {
    uint32_t average = 0;
    for (int i = 0; i < chunks; ++i, now_ms_ += 1000) {
      // At 200 kbps a chunk is 200 * 125 = 25000 bytes. The average is in bytes per second, the
      // verdicts are in kilobits.
      average =
          estimator_.bandwidth_update(now_ms_ + 1000, {kbps * 125, true, now_ms_},
                                      [](uint32_t rate, bool high) { verdicts_.emplace_back(rate, high); });
    }
    return average;
  }

  // Static because the callback captures nothing. SetUp empties it, or verdicts would carry over
  // from one test to the next.
  static inline Verdicts verdicts_;
  BandwidthEstimator estimator_;
  uint64_t now_ms_ = 0;
};

// A window spans three chunks, so the tenth is complete with chunk 12, not 11. At a bitrate of
// 160, a steady 800 kbps gives neither verdict.
TEST_F(BandwidthTest, TenWindowsMakeAVerdict) {
  EXPECT_EQ(Receive(11, 200), 25000u);
  EXPECT_TRUE(verdicts_.empty());
  Receive(1, 200);
  Receive(10, 8000);
  EXPECT_EQ(verdicts_, (Verdicts{{200, false}, {8000, true}}));
  Receive(30, 800);
  EXPECT_EQ(verdicts_.size(), 2u);
}

TEST_F(BandwidthTest, AGoodWindowTakesOneLowOneBack) {
  Receive(11, 200);
  Receive(1, 800);  // It is in three windows.
  // The first two chunks complete the windows that hold the 800: 9 - 3 = 6 low ones. Three more
  // make 9, one short of a verdict.
  Receive(2 + 3, 200);
  EXPECT_TRUE(verdicts_.empty());
  Receive(1, 200);
  EXPECT_EQ(verdicts_.size(), 1u);
}

TEST(RateLimiter, TheFirstCreditIsFreeAndTheRestIsEarned) {
  RateLimiter limiter;
  limiter.limiter_init_rate(0, 524250, 1048576);
  EXPECT_TRUE(limiter.limiter_can_read(1048576));
  limiter.limiter_consume(1048576);
  limiter.limiter_refill(10000);
  // Credit is earned in whole bytes per millisecond: 524250 / 1000 = 524, and 524 * 10000 =
  // 5240000. It may exceed the first credit.
  EXPECT_TRUE(limiter.limiter_can_read(5240000));
  EXPECT_FALSE(limiter.limiter_can_read(5240001));
  limiter.limiter_set_rate(10000, 0);
  EXPECT_TRUE(limiter.limiter_can_read(5240001)) << "0 lifts the limit";
}

TEST(RateLimiter, ADutyCycleAlternates) {
  RateLimiter limiter;
  limiter.limiter_init_duty(0, 1000, 30);
  // 30 % of 1000 ms is 300 on and 700 off. A phase ends once more than its length has passed, so
  // off starts at 301 and still holds at 301 + 700 = 1001.
  for (const auto& [now_ms, on] : {std::pair{300, true}, {301, false}, {1001, false}, {1002, true}}) {
    limiter.limiter_refill(now_ms);
    EXPECT_EQ(limiter.limiter_can_read(1), on) << now_ms;
  }
}

TEST(RetryBackoff, DoublesUpToItsMaximum) {
  RetryBackoff backoff;
  backoff.retry_backoff_init(200, 600000);
  const uint64_t first = backoff.retry_backoff_next(0);
  // The 200 ms get up to 999 ms of jitter once; after that the delay doubles exactly.
  EXPECT_TRUE(first >= 200 && first <= 1199) << first;
  EXPECT_EQ(backoff.retry_backoff_next(50), 2 * first);
  EXPECT_EQ(backoff.deadline_ms(), 50 + 2 * first);
  // Seventy doublings would overflow 64 bits, so the maximum has to stop them.
  for (int i = 0; i < 70; ++i) backoff.retry_backoff_next(0);
  EXPECT_EQ(backoff.deadline_ms(), 600000u);
}

}  // namespace
}  // namespace orvik::spotify
