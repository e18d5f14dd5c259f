/*
 * Feeds a budget made-up answers at chosen millisecond times and checks which of them it lets out.
 * Group answers are limited per record, and refused ones are kept to be collected later; unicast
 * answers are counted per asker and in total. Time is an argument, so no test waits, and each
 * builds its own budget because the outcome depends on earlier calls.
 */
#include "spotify/connection/mdns_answer_budget.h"

#include <gmock/gmock.h>

namespace orvik::spotify {
namespace {

using enum MdnsRecord;
using testing::ElementsAre;
using testing::IsEmpty;

SpSocketAddress Host(uint8_t number) { return {.address = {198, 51, 100, number}}; }

MdnsResponse Answering(std::initializer_list<MdnsRecord> records) {
  MdnsResponse response;
  for (const MdnsRecord record : records) response.answers.push_back(record);
  return response;
}

TEST(MdnsAnswerBudget, EachRecordGoesToTheGroupAtMostOnceASecond) {
  MdnsAnswerBudget budget;
  struct Case {
    uint64_t at_ms;
    MdnsResponse response;
    bool sent;
  };
  // At 2700 the new kSrv takes the whole response out, kServicePtr included, which restarts that
  // record's second. So kServicePtr is refused at 3000, though 2000 was its last turn alone, and
  // passes at 3700.
  const Case cases[] = {
      {1000, Answering({kServicePtr}), true},  {1500, Answering({kServicePtr}), false},
      {1600, Answering({kA}), true},           {1700, Answering({kServicePtr, kA}), false},
      {1999, Answering({kServicePtr}), false}, {2000, Answering({kServicePtr, kA}), true},
      {2700, Answering({kServicePtr}), false}, {2700, Answering({kSrv, kServicePtr}), true},
      {3000, Answering({kServicePtr}), false}, {3700, Answering({kServicePtr}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(budget.TakeGroupAnswer(c.response, c.at_ms), c.sent) << "at " << c.at_ms;
  }
}

TEST(MdnsAnswerBudget, WhatIsHeldBackGoesToTheGroupOnceWhenItsSecondIsUp) {
  MdnsAnswerBudget budget;
  ASSERT_TRUE(budget.TakeGroupAnswer(Answering({kServicePtr}), 1000));
  ASSERT_TRUE(budget.TakeGroupAnswer(Answering({kA}), 1200));
  EXPECT_THAT(budget.TakeHeldBackGroupAnswers(1200), IsEmpty());
  EXPECT_FALSE(budget.TakeGroupAnswer(Answering({kServicePtr}), 1500));
  EXPECT_FALSE(budget.TakeGroupAnswer(Answering({kA, kServicePtr}), 1600));
  EXPECT_THAT(budget.TakeHeldBackGroupAnswers(1999), IsEmpty());
  // The second of kA runs until 2200, but it leaves at 2000 together with kServicePtr, whose
  // second is up.
  EXPECT_THAT(budget.TakeHeldBackGroupAnswers(2000), ElementsAre(kServicePtr, kA));
  EXPECT_THAT(budget.TakeHeldBackGroupAnswers(2000), IsEmpty()) << "once";

  EXPECT_FALSE(budget.TakeGroupAnswer(Answering({kServicePtr}), 2500));
  EXPECT_TRUE(budget.TakeGroupAnswer(Answering({kServicePtr}), 3000));
  EXPECT_THAT(budget.TakeHeldBackGroupAnswers(4000), IsEmpty())
      << "what was held back went out with the answer";
}

TEST(MdnsAnswerBudget, AFlooderSpendsOnlyItsOwnShareOfUnicastAnswers) {
  MdnsAnswerBudget budget;
  int flooder = 0;
  for (int query = 0; query < 1000; ++query) flooder += budget.TakeUnicastAnswer(Host(1), 5000);
  EXPECT_EQ(flooder, kMdnsUnicastAnswersPerAsker);
  EXPECT_TRUE(budget.TakeUnicastAnswer(Host(2), 5001));
  EXPECT_TRUE(budget.TakeUnicastAnswer(Host(1), 6000)) << "a second later";
}

TEST(MdnsAnswerBudget, UnicastAnswersAreBoundedInAllHoweverManyAsk) {
  MdnsAnswerBudget budget;
  int answered = 0;
  // These 400 queries fall between 5000 and 5199, within one second, so they draw on the same
  // total.
  for (int host = 0; host < 200; ++host) {
    for (int query = 0; query < 2; ++query) answered += budget.TakeUnicastAnswer(Host(host), 5000 + host);
  }
  EXPECT_EQ(answered, kMdnsUnicastAnswersInAll);
  EXPECT_TRUE(budget.TakeUnicastAnswer(Host(7), 6000));
}

}  // namespace
}  // namespace orvik::spotify
