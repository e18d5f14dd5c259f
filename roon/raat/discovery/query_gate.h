#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <unordered_set>

#include "roon/runtime/socket_address.h"
#include "utility/answer_budget.h"
#include "utility/bytes.h"

namespace orvik::roon {

// Decides which received datagrams discovery acts on, queries for the most part, and which answers it sends.
// The discovery sockets all listen on one port, so a datagram to the group arrives once on each of them; only
// its first copy counts. Past that, each sender has a budget of datagrams a second, and all senders together
// one more, so that a host that floods the port costs only its own answers. A query may name another host for
// its answer, so each host that answers go to has a budget too, whoever asked: forged queries cannot turn the
// device into an amplifier toward one host. No socket; the clock is the caller's. Belongs to the loop's
// thread.
class QueryGate {
 public:
  using Clock = AnswerBudget::Clock;

  enum class Verdict { kQuery, kCopy, kOverBudget };
  // Datagrams from this host are this side's own, for the most part: its announcements, which come back to it
  // through each of its sockets, its relays, and its answers to both. None is a sender's, and none is
  // charged. The kernel drops a datagram that comes from the network with a source address of this host, so
  // nobody can pass a flood for one: that holds while net.ipv4.conf.*.accept_local and route_localnet are 0,
  // their defaults.
  enum class Origin { kNetwork, kThisHost };

  QueryGate();

  Verdict admit(ByteView query, const RC__SocketAddress& sender, Origin origin, Clock::time_point now);
  // Whether an answer may go to `destination` at `now`; if so, it is charged to it.
  bool may_answer(const RC__SocketAddress& destination, Clock::time_point now);

 private:
  struct Seen {
    std::size_t fingerprint = 0;
    Clock::time_point when;
    bool from_this_host = false;
  };

  void forget_before(Clock::time_point then);

  AnswerBudget budget_;
  AnswerBudget answers_;
  // The queries acted on lately, oldest first, and their fingerprints; the budget bounds how many from the
  // network, and a cap of its own how many from this host.
  std::deque<Seen> seen_;
  std::unordered_set<std::size_t> fingerprints_;
  std::size_t this_host_seen_ = 0;
};

}  // namespace orvik::roon
