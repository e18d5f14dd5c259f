#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orvik {

// How many datagrams a daemon answers that anyone may send it, such as discovery queries: each address that
// asks has a budget of its own, refilled over time, and all of them together one more. A host that asks
// without end spends only its own budget, and the daemon sends no more than the whole one, whatever the
// addresses say. It remembers a bounded number of addresses; the one heard from longest ago makes room for a
// new one. Belongs to one thread.
class AnswerBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // IPv4 addresses are kept mapped into IPv6.
  using Address = std::array<std::uint8_t, 16>;

  struct Rate {
    double burst;       // answers that may go at once
    double per_second;  // and the pace that it refills at
  };
  struct Limits {
    Rate per_address;
    Rate in_all;
    std::size_t addresses;
  };

  explicit AnswerBudget(const Limits& limits) : limits_(limits), in_all_{limits.in_all.burst, {}} {}

  // Whether `address` may be answered at `now`; if so, the answer is charged to it and to the whole.
  bool Take(const Address& address, Clock::time_point now = Clock::now());
  // Whether Take would answer, charging nothing.
  bool Has(const Address& address, Clock::time_point now = Clock::now());

  static std::optional<Address> AddressOf(const sockaddr* address);
  // Text as inet_pton reads it, of either family.
  static std::optional<Address> AddressOf(const char* text);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
    bool Take(const Rate& rate, Clock::time_point now);
    bool Has(const Rate& rate, Clock::time_point now);
  };
  struct Hash {
    std::size_t operator()(const Address& address) const;
  };
  struct Entry {
    Bucket bucket;
    std::list<Address>::iterator age;
  };

  Bucket& BucketOf(const Address& address, Clock::time_point now);

  const Limits limits_;
  Bucket in_all_;
  std::unordered_map<Address, Entry, Hash> addresses_;
  std::list<Address> by_age_;  // the most recently heard first
};

}  // namespace orvik
