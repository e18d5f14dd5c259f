#include "utility/once_per_interval.h"

#include <gmock/gmock.h>

namespace orvik {
namespace {

using namespace std::chrono_literals;

TEST(OncePerInterval, LetsOneThroughAnIntervalAndCountsWhatItHeldBack) {
  OncePerInterval limit(1s);
  const auto start = OncePerInterval::Clock::time_point{} + 10s;
  EXPECT_EQ(limit.Take(start), 0u);
  EXPECT_EQ(limit.Take(start + 1ms), std::nullopt);
  EXPECT_EQ(limit.Take(start + 999ms), std::nullopt);
  EXPECT_EQ(limit.Take(start + 1s), 2u);
  EXPECT_EQ(limit.Take(start + 1500ms), std::nullopt);
  EXPECT_EQ(limit.Take(start + 5s), 1u);
}

}  // namespace
}  // namespace orvik
