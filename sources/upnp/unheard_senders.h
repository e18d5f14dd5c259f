#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "utility/answer_budget.h"

namespace orvik::upnp {

// A host that floods the renderer's SSDP sockets from its own address spends its search budget at once, and
// the sieve would go on reading every datagram that it sends only to drop it, as fast as it sends them. A
// host that has 1,000 searches dropped within a second, refused or repeats of one already answered, goes
// unheard for a second: the kernel drops what it sends before anybody reads it (search_filter.h), and what it
// sends after that second meets its budget again. A household's control points, twenty apps behind one
// address included, send a small part of that. A few hosts at most go unheard at once. Belongs to one thread.
class UnheardSenders {
 public:
  using Clock = AnswerBudget::Clock;
  using Address = AnswerBudget::Address;

  static constexpr int kFlooding = 1000;
  static constexpr Clock::duration kCounted = std::chrono::seconds(1);
  static constexpr std::size_t kAtMost = 8;
  static constexpr Clock::duration kFor = std::chrono::seconds(1);

  // A search from `address` was dropped at `now`; whether that makes it go unheard from now on.
  bool Dropped(const Address& address, Clock::time_point now);
  // Lets go of those whose second is over at `now`; whether any went.
  bool Forget(Clock::time_point now);

  std::vector<Address> Addresses() const;
  // When the first of them is to be heard again.
  std::optional<Clock::time_point> NextEnd() const;

 private:
  struct Unheard {
    Address address;
    Clock::time_point until;
  };
  std::vector<Unheard> unheard_;
  // What was dropped in the second that began at `counting_since_`, by address. One first dropped once the
  // count is full goes uncounted: not a flood's own sender, whose datagrams come first and most.
  static constexpr std::size_t kCountedAddresses = 1024;
  Clock::time_point counting_since_;
  std::map<Address, int> refused_;
};

}  // namespace orvik::upnp
