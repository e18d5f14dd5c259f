/*
 * Checks when a host whose searches keep being dropped goes unheard and when it is heard again.
 * Dropped counts per address and returns true when the count silences the host. Addresses and
 * NextEnd tell who is unheard and until when, and Forget ends what is due at the time given.
 */
#include "sources/upnp/unheard_senders.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;

const auto kStart = UnheardSenders::Clock::time_point{} + 100s;

UnheardSenders::Address Host(const std::string& text) { return *AnswerBudget::AddressOf(text.c_str()); }

// Whether the `times`th search dropped, all at `now`, made `address` go unheard.
bool DroppedTimes(UnheardSenders& senders, const UnheardSenders::Address& address, int times,
                  UnheardSenders::Clock::time_point now) {
  // Only the last call's answer is kept, so a caller sees whether exactly that drop tipped the
  // count.
  bool unheard = false;
  for (int i = 0; i < times; ++i) unheard = senders.Dropped(address, now);
  return unheard;
}

TEST(UnheardSenders, AHostWithAThousandSearchesDroppedInASecondGoesUnheardForASecond) {
  UnheardSenders senders;
  EXPECT_FALSE(DroppedTimes(senders, Host("10.77.0.1"), 999, kStart));
  EXPECT_FALSE(DroppedTimes(senders, Host("10.77.0.2"), 999, kStart));  // counted apart
  // The 1000th drop, at 999 ms; the silence is counted from it and so ends at 1999 ms.
  EXPECT_TRUE(senders.Dropped(Host("10.77.0.1"), kStart + 999ms));
  EXPECT_EQ(senders.Addresses(), std::vector{Host("10.77.0.1")});
  EXPECT_EQ(senders.NextEnd(), kStart + 999ms + 1s);

  EXPECT_FALSE(senders.Forget(kStart + 1998ms));
  EXPECT_TRUE(senders.Forget(kStart + 1999ms));
  EXPECT_TRUE(senders.Addresses().empty());
  EXPECT_EQ(senders.NextEnd(), std::nullopt);
}

TEST(UnheardSenders, DroppedSearchesCountOnlyWithinTheirSecond) {
  UnheardSenders senders;
  // These are 6000 drops in all, but 600 at a time, and those a full second old no longer count.
  for (int second = 0; second < 10; ++second)
    EXPECT_FALSE(DroppedTimes(senders, Host("10.77.0.1"), 600, kStart + second * 1s)) << second;
}

TEST(UnheardSenders, AFewGoUnheardAtOnceAtMost) {
  UnheardSenders senders;
  // The host past the limit reaches 1000 drops too, yet gets false and is not listed.
  for (std::size_t host = 1; host <= UnheardSenders::kAtMost + 1; ++host) {
    EXPECT_EQ(DroppedTimes(senders, Host("10.77.0." + std::to_string(host)), 1000, kStart),
              host <= UnheardSenders::kAtMost)
        << host;
  }
  EXPECT_EQ(senders.Addresses().size(), UnheardSenders::kAtMost);
}

}  // namespace
}  // namespace orvik::upnp
