/*
 * Counts dropped searches by address within a window of kCounted, and moves an address that
 * reaches kFlooding to the unheard list, where it stays for kFor.
 */
#include "sources/upnp/unheard_senders.h"

#include <algorithm>

namespace orvik::upnp {

bool UnheardSenders::Dropped(const Address& address, Clock::time_point now) {
  if (now - counting_since_ >= kCounted) {
    refused_.clear();
    counting_since_ = now;
  }
  auto counted = refused_.find(address);
  if (counted == refused_.end()) {
    if (refused_.size() == kCountedAddresses) return false;
    counted = refused_.emplace(address, 0).first;
  }
  if (++counted->second < kFlooding) return false;
  // The count starts again from zero, even if the address finds no place in the list below.
  refused_.erase(counted);
  // Ended entries go first, lest they take up places or pass for a sender still unheard.
  Forget(now);
  if (unheard_.size() == kAtMost || std::ranges::find(unheard_, address, &Unheard::address) != unheard_.end())
    return false;
  unheard_.push_back({address, now + kFor});
  return true;
}

bool UnheardSenders::Forget(Clock::time_point now) {
  // An entry ends exactly at its time, so a call at NextEnd() does remove it.
  return std::erase_if(unheard_, [now](const Unheard& unheard) { return unheard.until <= now; }) > 0;
}

std::vector<UnheardSenders::Address> UnheardSenders::Addresses() const {
  std::vector<Address> addresses;
  for (const Unheard& unheard : unheard_) addresses.push_back(unheard.address);
  return addresses;
}

std::optional<UnheardSenders::Clock::time_point> UnheardSenders::NextEnd() const {
  if (unheard_.empty()) return std::nullopt;
  return std::ranges::min(unheard_, {}, &Unheard::until).until;
}

}  // namespace orvik::upnp
