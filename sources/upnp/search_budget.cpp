/*
 * Charges a search to one of two budgets, chosen by whether its address is among the linked hosts.
 * Strangers must also fit a tally of answers on their way, which Take adds to and RoomOnTheWay
 * prunes before it counts.
 */
#include "sources/upnp/search_budget.h"

#include <algorithm>

namespace orvik::upnp {

bool SearchBudget::IsLinked(const Address& address) const {
  return std::ranges::find(linked_hosts_, address) != linked_hosts_.end();
}

bool SearchBudget::RoomOnTheWay(const Address& address, int answers, Clock::time_point now) {
  std::erase_if(strangers_answers_, [now](const Sent& sent) { return sent.gone <= now; });
  int in_all = answers;
  int to_one = answers;
  for (const Sent& sent : strangers_answers_) {
    in_all += sent.answers;
    if (sent.to == address) to_one += sent.answers;
  }
  // An address with 18 answers on their way may have 6 more, 24 in all, but not 7.
  return in_all <= kStrangersAnswersOnTheirWay && to_one <= kAnswersOnTheirWayToOne;
}

bool SearchBudget::Take(const Address& address, const Cost& cost, Clock::time_point now) {
  if (IsLinked(address)) return cost.held < kHeldPastAll && linked_.Take(address, now);
  // The budget comes last because taking from it charges: a search refused by the earlier tests
  // never reaches it.
  if (cost.held >= kHeldPastStrangers || !RoomOnTheWay(address, cost.answers, now) ||
      !strangers_.Take(address, now)) {
    return false;
  }
  // A negative wait counts as none; a wait of 2 s keeps the entry for 5 s.
  const auto wait = std::max(cost.wait, std::chrono::seconds(0));
  strangers_answers_.push_back({address, cost.answers, now + wait + kHeldForNobody});
  return true;
}

bool SearchBudget::Has(const Address& address, int answers, Clock::time_point now) {
  if (IsLinked(address)) return linked_.Has(address, now);
  return RoomOnTheWay(address, answers, now) && strangers_.Has(address, now);
}

void SearchBudget::Charge(const Address& address, Clock::time_point now) {
  (IsLinked(address) ? linked_ : strangers_).Take(address, now);
}

void SearchBudget::Linked(const Address& address) {
  const auto known = std::ranges::find(linked_hosts_, address);
  if (known != linked_hosts_.end()) {
    // Moves the address to the front and keeps the others in order: A B C becomes C A B.
    std::rotate(linked_hosts_.begin(), known, known + 1);
    return;
  }
  if (linked_hosts_.size() == kLinkedHosts) linked_hosts_.pop_back();
  linked_hosts_.insert(linked_hosts_.begin(), address);
}

}  // namespace orvik::upnp
