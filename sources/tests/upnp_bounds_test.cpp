#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "sources/upnp/address_places.h"
#include "sources/upnp/event_subscriptions.h"

namespace orvik::upnp {
namespace {

TEST(AddressPlacesTest, HoldsWithinBothCapsAndTakesBackWhatIsGiven) {
  AddressPlaces places(3, 2);
  EXPECT_TRUE(places.Take("a"));
  EXPECT_TRUE(places.Take("a"));
  EXPECT_FALSE(places.Take("a"));  // its address's cap
  EXPECT_TRUE(places.Take("b"));
  EXPECT_FALSE(places.Take("c"));  // the cap in all
  EXPECT_EQ(places.held(), 3u);

  places.Give("a");
  EXPECT_EQ(places.HeldBy("a"), 1u);
  EXPECT_TRUE(places.Take("c"));
  places.Give("nobody");  // holds nothing to give
  EXPECT_EQ(places.held(), 3u);
}

TEST(SubscriptionTimeoutTest, ReadsSecondsAndNothingElse) {
  using std::chrono::seconds;
  const struct {
    std::string_view header;
    std::optional<seconds> timeout;
  } kCases[] = {
      {"Second-1800", seconds(1800)},
      {"Second-0", seconds(0)},
      {"Second-infinite", std::nullopt},
      {"Second-", std::nullopt},
      {"Second-18x", std::nullopt},
      {"1800", std::nullopt},
      {"", std::nullopt},
      {"Second-99999999999", std::nullopt},
  };
  for (const auto& [header, timeout] : kCases) EXPECT_EQ(SubscriptionTimeout(header), timeout) << header;
}

}  // namespace
}  // namespace orvik::upnp
