/*
 * Checks the pacing and the address handling of AnswerBudget, passing time points in instead of
 * sleeping. The limits are small enough to trace by hand: 3 answers per address refilled at 2 a
 * second, 5 in all refilled at 4 a second, and 2 addresses remembered. Answered counts how many of
 * a run of queries are granted at one instant.
 */
#include "utility/answer_budget.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>

namespace orvik {
namespace {

using namespace std::chrono_literals;

constexpr AnswerBudget::Limits kLimits{
    .per_address = {.burst = 3, .per_second = 2}, .in_all = {.burst = 5, .per_second = 4}, .addresses = 2};
const auto kStart = AnswerBudget::Clock::time_point{} + 100s;

AnswerBudget::Address Host(const char* text) { return *AnswerBudget::AddressOf(text); }

int Answered(AnswerBudget& budget, const char* host, int asked, AnswerBudget::Clock::time_point now) {
  int answered = 0;
  for (int i = 0; i < asked; ++i) answered += budget.Take(Host(host), now);
  return answered;
}

TEST(AnswerBudget, AnAddressGetsItsBurstThenItsPace) {
  AnswerBudget budget(kLimits);
  EXPECT_TRUE(budget.Has(Host("10.0.0.1"), kStart));
  EXPECT_EQ(Answered(budget, "10.0.0.1", 10, kStart), 3);
  // At 2 a second an answer takes 500 ms to earn, so 499 ms still gives none.
  EXPECT_FALSE(budget.Has(Host("10.0.0.1"), kStart + 499ms));
  EXPECT_EQ(Answered(budget, "10.0.0.1", 10, kStart + 499ms), 0);
  EXPECT_EQ(Answered(budget, "10.0.0.1", 10, kStart + 500ms), 1);
  EXPECT_EQ(Answered(budget, "10.0.0.1", 10, kStart + 10s), 3);  // no more than the burst saved up
}

TEST(AnswerBudget, AnAddressThatFloodsCostsTheOthersNothingBeyondItsShare) {
  AnswerBudget budget(kLimits);
  EXPECT_EQ(Answered(budget, "10.0.0.1", 1000, kStart), 3);
  EXPECT_EQ(Answered(budget, "10.0.0.2", 1, kStart), 1);
  // Its refused queries take nothing from the whole, which then runs out.
  EXPECT_EQ(Answered(budget, "fd00::3", 10, kStart), 1);
  EXPECT_EQ(Answered(budget, "10.0.0.2", 10, kStart + 250ms), 1);
}

TEST(AnswerBudget, ANewAddressTakesThePlaceOfTheOneHeardFromLongestAgo) {
  AnswerBudget budget(kLimits);
  Answered(budget, "10.0.0.1", 3, kStart);
  Answered(budget, "10.0.0.2", 1, kStart);
  Answered(budget, "10.0.0.1", 1, kStart + 1s);  // heard from again, so kept
  Answered(budget, "10.0.0.3", 1, kStart + 1s);  // and 10.0.0.2 is forgotten
  // Emptied at kStart, this address earned 2 in the next second and spent 1, which leaves 1. Had
  // it been forgotten, it would start again with a burst of 3.
  EXPECT_EQ(Answered(budget, "10.0.0.1", 10, kStart + 1s), 1);
  EXPECT_EQ(Answered(budget, "10.0.0.2", 10, kStart + 2s), 3);
}

TEST(AnswerBudget, AnAddressIsTheSameInEveryForm) {
  sockaddr_in ipv4{.sin_family = AF_INET, .sin_port = htons(9003), .sin_addr = {}};
  inet_pton(AF_INET, "192.168.1.20", &ipv4.sin_addr);
  EXPECT_EQ(AnswerBudget::AddressOf(reinterpret_cast<const sockaddr*>(&ipv4)), Host("192.168.1.20"));
  // An IPv4 address mapped into IPv6, as a dual-stack socket reports it, has to count as the plain
  // one.
  EXPECT_EQ(Host("::ffff:192.168.1.20"), Host("192.168.1.20"));
  EXPECT_NE(Host("192.168.1.21"), Host("192.168.1.20"));
  EXPECT_EQ(AnswerBudget::AddressOf("not an address"), std::nullopt);
  EXPECT_EQ(AnswerBudget::AddressOf(static_cast<const char*>(nullptr)), std::nullopt);
}

}  // namespace
}  // namespace orvik
