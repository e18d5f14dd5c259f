/*
 * Drives SearchBudget with made-up addresses, costs and times to pin down who is answered when
 * searches flood in. Take decides and spends, and its result is summed as 0 or 1; Has tells
 * whether a host could be given so many answers. Hosts passed to Linked draw on shares of their
 * own, apart from the one strangers have in common. The tests hand in the time themselves, so
 * nothing sleeps and the speed of the machine plays no part.
 */
#include "sources/upnp/search_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;

const auto kStart = SearchBudget::Clock::time_point{} + 100s;
constexpr SearchBudget::Cost kOneAnswer{.answers = 1, .wait = 1s, .held = 0};
constexpr SearchBudget::Cost kEverything{.answers = 6, .wait = 5s, .held = 0};

// The result is dereferenced unchecked, so the text has to be a valid address.
SearchBudget::Address Host(const std::string& text) { return *AnswerBudget::AddressOf(text.c_str()); }

// A new address for each search, as a flood with forged sources sends them.
int ForgedAnswered(SearchBudget& budget, int asked, const SearchBudget::Cost& cost,
                   SearchBudget::Clock::time_point now) {
  int answered = 0;
  for (int i = 0; i < asked; ++i) {
    const auto forged = Host("10.77." + std::to_string(i / 250 + 1) + "." + std::to_string(i % 250 + 1));
    answered += budget.Take(forged, cost, now);
  }
  return answered;
}

TEST(SearchBudget, ForgedAddressesSpendTheStrangersShareAndNotALinkedHostsShare) {
  SearchBudget budget;
  budget.Linked(Host("10.77.0.3"));
  EXPECT_EQ(ForgedAnswered(budget, 2000, kOneAnswer, kStart), 64);
  EXPECT_FALSE(budget.Has(Host("10.77.0.4"), 1, kStart));  // a stranger waits with the forged ones
  EXPECT_TRUE(budget.Has(Host("10.77.0.3"), 6, kStart));
  EXPECT_TRUE(budget.Take(Host("::ffff:10.77.0.3"), kEverything, kStart));  // the same host in either form

  for (int second = 1; second <= 10; ++second) {
    // The flood goes first in each second, so the linked host would find nothing left if it shared
    // with strangers.
    ForgedAnswered(budget, 2000, kEverything, kStart + second * 1s);
    EXPECT_TRUE(budget.Take(Host("10.77.0.3"), kEverything, kStart + second * 1s)) << second;
  }
}

TEST(SearchBudget, StrangersHaveABoundedNumberOfAnswersOnTheirWay) {
  SearchBudget budget;
  // 120 answers, which may be held until 5 s for the wait and 3 s for the kernel have passed.
  EXPECT_EQ(ForgedAnswered(budget, 19, kEverything, kStart), 19);
  // 19 searches of 6 answers are 114 on their way, which leaves 6 of the 120 until the first batch
  // lapses at 5 + 3 = 8 s.
  EXPECT_EQ(ForgedAnswered(budget, 100, kOneAnswer, kStart + 7999ms), 6);
  EXPECT_FALSE(budget.Has(Host("10.77.0.4"), 1, kStart + 7999ms));
  EXPECT_TRUE(budget.Has(Host("10.77.0.4"), 6, kStart + 8s));
  // The 114 have lapsed but the 6 taken a millisecond ago have not: 120 - 6 = 114, again 19
  // searches of 6.
  EXPECT_EQ(ForgedAnswered(budget, 100, kEverything, kStart + 8s), 19);
}

TEST(SearchBudget, TenPhonesThatStartTogetherAreAnsweredForEverythingTheyAsk) {
  SearchBudget budget;
  constexpr SearchBudget::Cost kLongWait{.answers = 1, .wait = 3s, .held = 0};
  // Six searches a phone make 60, and 6 + 5 answers a phone make 110: within the 64 searches and
  // 120 answers that the tests above find for strangers.
  for (int phone = 1; phone <= 10; ++phone) {
    const auto address = Host("10.77.0." + std::to_string(30 + phone));
    EXPECT_TRUE(budget.Take(address, kEverything, kStart)) << phone;
    // The root device, the renderer and its three services.
    for (int target = 0; target < 5; ++target) EXPECT_TRUE(budget.Take(address, kLongWait, kStart)) << phone;
  }
}

TEST(SearchBudget, ADatagramThatIsNotAnsweredIsChargedToItsSenderAlone) {
  SearchBudget budget;
  budget.Linked(Host("10.77.0.3"));
  for (int i = 0; i < 100; ++i) {
    budget.Charge(Host("10.77.0.1"), kStart);
    budget.Charge(Host("10.77.0.3"), kStart);
  }
  EXPECT_FALSE(budget.Has(Host("10.77.0.1"), 1, kStart));
  EXPECT_FALSE(budget.Has(Host("10.77.0.3"), 1, kStart));
  // 200 charges have left the strangers' common share able to serve a newcomer in full.
  EXPECT_TRUE(budget.Take(Host("10.77.0.4"), kEverything, kStart));
  EXPECT_TRUE(budget.Has(Host("10.77.0.1"), 1, kStart + 250ms));  // and it comes back at its own pace
}

TEST(SearchBudget, OneHostThatSearchesWithoutEndLeavesTheOtherStrangersMostOfTheAnswersOnTheirWay) {
  SearchBudget budget;
  int answered = 0;
  for (int i = 0; i < 100; ++i) answered += budget.Take(Host("10.77.0.1"), kEverything, kStart + i * 10ms);
  // Four searches of 6 answers: one stranger may have 24 on their way.
  EXPECT_EQ(answered, 4);
  EXPECT_FALSE(budget.Has(Host("10.77.0.1"), 1, kStart + 7s));
  EXPECT_TRUE(budget.Has(Host("10.77.0.4"), 6, kStart + 7s));
  // Those 24 are still held at 7 s, so 120 - 24 = 96 answers remain, which is 16 searches of 6.
  EXPECT_EQ(ForgedAnswered(budget, 100, kEverything, kStart + 7s), 16);
}

TEST(SearchBudget, NobodyIsAnsweredWhileTheKernelHoldsMuchOfTheSendBuffer) {
  const struct {
    double held;
    bool stranger;
    // Strangers are refused from a half and linked hosts from three quarters, the limits
    // themselves included.
    bool linked;
  } kCases[] = {{0.49, true, true}, {0.5, false, true}, {0.74, false, true}, {0.75, false, false}};
  for (const auto& c : kCases) {
    // A new budget for each case, so that what one takes does not weigh on the next.
    SearchBudget budget;
    budget.Linked(Host("10.77.0.3"));
    const SearchBudget::Cost cost{.answers = 1, .wait = 1s, .held = c.held};
    EXPECT_EQ(budget.Take(Host("10.77.0.4"), cost, kStart), c.stranger) << c.held;
    EXPECT_EQ(budget.Take(Host("10.77.0.3"), cost, kStart), c.linked) << c.held;
  }
}

TEST(SearchBudget, ALinkedHostStillHasOnlyItsOwnShare) {
  SearchBudget budget;
  budget.Linked(Host("10.77.0.3"));
  int answered = 0;
  for (int i = 0; i < 100; ++i) answered += budget.Take(Host("10.77.0.3"), kEverything, kStart);
  EXPECT_EQ(answered, 8);
  budget.Linked(Host("10.77.0.5"));
  EXPECT_TRUE(budget.Take(Host("10.77.0.5"), kEverything, kStart));
}

TEST(SearchBudget, TheHostLinkedLongestAgoIsForgottenFirst) {
  SearchBudget budget;
  budget.Linked(Host("10.77.0.3"));
  for (int i = 0; i < 63; ++i) budget.Linked(Host("10.77.1." + std::to_string(i + 1)));
  budget.Linked(Host("10.77.0.3"));  // linked again, so kept
  budget.Linked(Host("10.77.2.1"));  // and 10.77.1.1 is forgotten
  // Empties the strangers' share, so a forgotten host is told by having nothing left. The flood
  // also uses the addresses of linked hosts, which spend one answer each and must still have six.
  ForgedAnswered(budget, 2000, kOneAnswer, kStart);
  EXPECT_TRUE(budget.Has(Host("10.77.0.3"), 6, kStart));
  EXPECT_TRUE(budget.Has(Host("10.77.2.1"), 6, kStart));
  EXPECT_FALSE(budget.Has(Host("10.77.1.1"), 1, kStart));
  EXPECT_TRUE(budget.Has(Host("10.77.1.2"), 6, kStart));
}

}  // namespace
}  // namespace orvik::upnp
