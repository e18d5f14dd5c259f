#pragma once

#include <array>
#include <chrono>
#include <cstddef>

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

  bool is_copy(std::size_t fingerprint, Clock::time_point now) const;

  AnswerBudget budget_;
  // The queries acted on lately; as many as the whole budget lets through at once.
  std::array<Seen, 64> seen_{};
  std::size_t next_ = 0;
};

}  // namespace orvik::roon
