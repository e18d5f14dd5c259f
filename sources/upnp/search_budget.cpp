#include "sources/upnp/search_budget.h"

#include <algorithm>

namespace orvik::upnp {

AnswerBudget& SearchBudget::BudgetOf(const Address& address) {
  return std::ranges::find(linked_hosts_, address) != linked_hosts_.end() ? linked_ : strangers_;
}

bool SearchBudget::Take(const Address& address, Clock::time_point now) {
  return BudgetOf(address).Take(address, now);
}

bool SearchBudget::Has(const Address& address, Clock::time_point now) {
  return BudgetOf(address).Has(address, now);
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
