/*
 * Maps each port identity to the address it was last heard from, in a small table searched
 * linearly. Hearing a known identity again refreshes its entry in place, so an identity holds one
 * entry at most.
 */
#include "airplay/ptp/address_map.h"

#include <algorithm>

namespace airplay::ptp {

bool PortAddressMap::Learn(const PortIdentity& identity, const LinkLayerAddress& address, LocalTime now) {
  const auto known = std::ranges::find(entries_, identity, &Entry::identity);
  if (known != entries_.end()) {
    known->address = address;
    known->lastHeard = now;
    return false;
  }
  // At 64 entries the one with the smallest lastHeard is overwritten, so the vector stays within
  // its reserved storage.
  if (entries_.size() < kCapacity) {
    entries_.push_back({identity, address, now});
  } else {
    *std::ranges::min_element(entries_, {}, &Entry::lastHeard) = {identity, address, now};
  }
  return true;
}

std::optional<LinkLayerAddress> PortAddressMap::Find(const PortIdentity& identity) const {
  const auto known = std::ranges::find(entries_, identity, &Entry::identity);
  return known == entries_.end() ? std::nullopt : std::optional(known->address);
}

}  // namespace airplay::ptp
