#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <unordered_set>

#include "roon/runtime/socket_address.h"
#include "utility/answer_budget.h"
#include "utility/bytes.h"

namespace orvik::roon {

// Decides which received datagrams discovery acts on, queries for the most part. The discovery sockets all
// listen on one port, so a datagram to the group arrives once on each of them; only its first copy counts.
// Past that, each sender has a budget of datagrams a second, and all senders together one more, so that a
// host that floods the port costs only its own answers and a forged source cannot turn the device into an
// amplifier. No socket; the clock is the caller's. Belongs to the loop's thread.
class QueryGate {
 public:
  using Clock = AnswerBudget::Clock;

  enum class Verdict { kQuery, kCopy, kOverBudget };
  // A relay of this side's own was charged as the query that it carries.
  enum class Origin { kNetwork, kOwnRelay };

  QueryGate();

  Verdict admit(ByteView query, const RC__SocketAddress& sender, Origin origin, Clock::time_point now);

 private:
  struct Seen {
    std::size_t fingerprint = 0;
    Clock::time_point when;
  };

  void forget_before(Clock::time_point then);

  AnswerBudget budget_;
  // The queries acted on lately, oldest first, and their fingerprints; the budget bounds how many.
  std::deque<Seen> seen_;
  std::unordered_set<std::size_t> fingerprints_;
};

}  // namespace orvik::roon
