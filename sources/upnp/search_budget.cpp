#include "sources/upnp/search_budget.h"

#include <algorithm>

namespace orvik::upnp {

bool SearchBudget::IsLinked(const Address& address) const {
  return std::ranges::find(linked_hosts_, address) != linked_hosts_.end();
}

int SearchBudget::OnTheirWay(Clock::time_point now) {
  std::erase_if(strangers_answers_, [now](const Sent& sent) { return sent.gone <= now; });
  int answers = 0;
  for (const Sent& sent : strangers_answers_) answers += sent.answers;
  return answers;
}

bool SearchBudget::Take(const Address& address, const Cost& cost, Clock::time_point now) {
  if (IsLinked(address)) return cost.held < kHeldPastAll && linked_.Take(address, now);
  if (cost.held >= kHeldPastStrangers || OnTheirWay(now) + cost.answers > kStrangersAnswersOnTheirWay ||
      !strangers_.Take(address, now)) {
    return false;
  }
  strangers_answers_.push_back(
      {cost.answers, now + std::max(cost.wait, std::chrono::seconds(0)) + kHeldForNobody});
  return true;
}

bool SearchBudget::Has(const Address& address, int answers, Clock::time_point now) {
  if (IsLinked(address)) return linked_.Has(address, now);
  return OnTheirWay(now) + answers <= kStrangersAnswersOnTheirWay && strangers_.Has(address, now);
}

void SearchBudget::Linked(const Address& address) {
  const auto known = std::ranges::find(linked_hosts_, address);
  if (known != linked_hosts_.end()) {
    std::rotate(linked_hosts_.begin(), known, known + 1);
    return;
  }
  if (linked_hosts_.size() == kLinkedHosts) linked_hosts_.pop_back();
  linked_hosts_.insert(linked_hosts_.begin(), address);
}

}  // namespace orvik::upnp
