/*
 * Checks how repeated searches from one socket are recognised. Answering records a search with the
 * wait before its answer and the time it came, and Repeats then says whether a later search is a
 * free repeat of it. Times are passed in by hand, so no test sleeps.
 */
#include "sources/upnp/search_repeats.h"

#include <gtest/gtest.h>

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;

const auto kStart = SearchRepeats::Clock::time_point{} + 100s;
const auto kPhone = *AnswerBudget::AddressOf("10.77.0.31");

TEST(SearchRepeats, ASocketsSearchRepeatsItsFirstUntilALittlePastTheFirstsWait) {
  SearchRepeats repeats;
  repeats.Answering({kPhone, 40000, "ssdp:all"}, 1s, kStart);
  const struct {
    SearchRepeats::Search search;
    SearchRepeats::Clock::duration after;
    bool repeats;
  } kCases[] = {
      {{kPhone, 40000, "ssdp:all"}, 300ms, true},
      {{kPhone, 40000, "ssdp:all"}, 999ms, true},
      {{kPhone, 40000, "ssdp:all"}, 1s, true},  // GSSDP's third send, for an MX of 1
      {{kPhone, 40000, "ssdp:all"}, 1s + SearchRepeats::kLate - 1ms, true},
      {{kPhone, 40000, "ssdp:all"}, 1s + SearchRepeats::kLate, false},
      {{kPhone, 40001, "ssdp:all"}, 300ms, false},  // another app's socket
      {{kPhone, 40000, "upnp:rootdevice"}, 300ms, false},
      {{*AnswerBudget::AddressOf("10.77.0.32"), 40000, "ssdp:all"}, 300ms, false},
  };
  for (const auto& [search, after, repeated] : kCases) {
    // Repeats uses up the free repeats it grants, so each case asks a fresh copy; otherwise
    // earlier cases would change what later ones see.
    SearchRepeats copy = repeats;
    EXPECT_EQ(copy.Repeats(search, kStart + after), repeated) << search.port << " " << search.target;
  }
}

TEST(SearchRepeats, ASocketThatRepeatsASearchWithoutEndHasOnlyTheFirstFewRepeatsFree) {
  SearchRepeats repeats;
  repeats.Answering({kPhone, 40000, "ssdp:all"}, 5s, kStart);
  int free = 0;
  // The times all lie within 999 ms of a 5 s wait, so it is the count and not the clock that ends
  // the free repeats.
  for (int i = 0; i < 1000; ++i) free += repeats.Repeats({kPhone, 40000, "ssdp:all"}, kStart + 1ms * i);
  EXPECT_EQ(free, 4);
}

TEST(SearchRepeats, PastWhatItRemembersTheSearchWhoseWaitEndsFirstGoes) {
  SearchRepeats repeats;
  // Port 1 came first but also waits less: its wait ends at 3001 ms, that of port 2 at 5002 ms.
  // The questions below come at 2 s, so a refusal there means that the entry was dropped.
  for (uint16_t port = 1; port <= 1000; ++port)
    repeats.Answering({kPhone, port, "ssdp:all"}, port == 1 ? 3s : 5s, kStart + 1ms * port);
  // None has passed its wait; the first few went to make room.
  EXPECT_FALSE(repeats.Repeats({kPhone, 1, "ssdp:all"}, kStart + 2s));
  EXPECT_TRUE(repeats.Repeats({kPhone, 500, "ssdp:all"}, kStart + 2s));
  EXPECT_TRUE(repeats.Repeats({kPhone, 1000, "ssdp:all"}, kStart + 2s));
}

TEST(SearchRepeats, ASearchAnsweredAtOnceHasNoRepeats) {
  SearchRepeats repeats;
  repeats.Answering({kPhone, 40000, "ssdp:all"}, 0s, kStart);
  EXPECT_FALSE(repeats.Repeats({kPhone, 40000, "ssdp:all"}, kStart));
}

}  // namespace
}  // namespace orvik::upnp
