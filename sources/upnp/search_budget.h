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
// budget of their own, which no forged search reaches. Each address keeps its own share in either.
//
// An answer to an address where no host lives is held by the kernel while it asks in vain who has it, some
// 3 s, and GSSDP's socket blocks the main loop once its send buffer is full of them. So strangers also have
// a bounded number of answers on their way, from the search until they can no longer be held, each address
// a part of them, and neither kind is answered while the kernel already holds much of the buffer. Belongs
// to one thread.
class SearchBudget {
 public:
  using Clock = AnswerBudget::Clock;
  using Address = AnswerBudget::Address;

  // What answering a search costs.
  struct Cost {
    int answers;                // datagrams that GSSDP sends for it
    std::chrono::seconds wait;  // within which it sends them
    double held;                // the part of the answering socket's send buffer that the kernel holds now
  };

  // Whether a search from `address` is answered at `now`; if so, it is charged.
  bool Take(const Address& address, const Cost& cost, Clock::time_point now = Clock::now());
  // Whether a search of `answers` would be, charging nothing; the kernel's part is left to Take.
  bool Has(const Address& address, int answers, Clock::time_point now = Clock::now());
  // A datagram from `address` that came as a search and will not be answered, for it does not parse, costs
  // its sender what a search costs, so that it cannot have the renderer read on without end.
  void Charge(const Address& address, Clock::time_point now = Clock::now());
  // An HTTP request came from `address`. The most recent few are remembered.
  void Linked(const Address& address);

 private:
  bool IsLinked(const Address& address) const;
  // Whether `answers` more to `address` would keep strangers' answers on their way at `now` within bounds.
  bool RoomOnTheWay(const Address& address, int answers, Clock::time_point now);

  // A control point searches a few times when it starts, and again now and then.
  static constexpr AnswerBudget::Rate kEachAddress{.burst = 8, .per_second = 4};
  static constexpr std::size_t kLinkedHosts = 64;
  // Ten phones that start together, each searching for everything, for the renderer and for each of its three
  // services: 110. Some 1.25 KiB each in the kernel: 150 KiB, short of the three quarters of a socket's
  // default send buffer (208 KiB) past which nobody is answered, should every one go to an address that
  // nobody has.
  static constexpr int kStrangersAnswersOnTheirWay = 120;
  // Four searches for everything, so that one host that searches without end leaves the others most.
  static constexpr int kAnswersOnTheirWayToOne = 24;
  // How long the kernel holds an answer to an address that nobody has: three unanswered look-ups a second
  // apart.
  static constexpr std::chrono::seconds kHeldForNobody{3};
  static constexpr double kHeldPastStrangers = 0.5;
  static constexpr double kHeldPastAll = 0.75;

  struct Sent {
    Address to;
    int answers;
    Clock::time_point gone;  // when they can no longer be held
  };

  AnswerBudget strangers_{
      {.per_address = kEachAddress, .in_all = {.burst = 64, .per_second = 32}, .addresses = 256}};
  AnswerBudget linked_{
      {.per_address = kEachAddress, .in_all = {.burst = 64, .per_second = 32}, .addresses = kLinkedHosts}};
  std::vector<Address> linked_hosts_;  // the most recent first
  std::vector<Sent> strangers_answers_;
};

}  // namespace orvik::upnp
