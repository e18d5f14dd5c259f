#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "utility/answer_budget.h"

namespace orvik::upnp {

// Which SSDP searches the renderer answers. A search names its sender only by the source address of one
// datagram, which costs a host on the LAN nothing to forge, so a flood from ever new addresses spends the
// budget that all strangers share. A host that has made an HTTP request of the renderer (fetched its
// description, sent an action, subscribed) has shown its address with a TCP handshake; such hosts share a
// budget of their own, which no forged search reaches. Each address keeps its own share in either. Belongs
// to one thread.
class SearchBudget {
 public:
  using Clock = AnswerBudget::Clock;
  using Address = AnswerBudget::Address;

  // Whether a search from `address` is answered at `now`; if so, it is charged.
  bool Take(const Address& address, Clock::time_point now = Clock::now());
  // Whether Take would answer, charging nothing.
  bool Has(const Address& address, Clock::time_point now = Clock::now());
  // An HTTP request came from `address`. The most recent few are remembered.
  void Linked(const Address& address);

 private:
  AnswerBudget& BudgetOf(const Address& address);

  // A control point searches a few times when it starts, and again now and then.
  static constexpr AnswerBudget::Rate kEachAddress{.burst = 8, .per_second = 4};
  static constexpr std::size_t kLinkedHosts = 64;

  AnswerBudget strangers_{
      {.per_address = kEachAddress, .in_all = {.burst = 64, .per_second = 32}, .addresses = 256}};
  AnswerBudget linked_{
      {.per_address = kEachAddress, .in_all = {.burst = 64, .per_second = 32}, .addresses = kLinkedHosts}};
  std::vector<Address> linked_hosts_;  // the most recent first
};

}  // namespace orvik::upnp
