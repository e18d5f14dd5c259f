/*
 * Keeps the total and the count for each address in step, and erases an address's entry at zero,
 * so the map holds just the addresses with a place.
 */
#include "sources/upnp/address_places.h"

namespace orvik::upnp {

bool AddressPlaces::Take(const std::string& address) {
  if (!Fits(address)) return false;
  ++held_;
  ++by_address_[address];
  return true;
}

void AddressPlaces::Give(const std::string& address) {
  const auto held = by_address_.find(address);
  if (held == by_address_.end()) return;
  --held_;
  if (--held->second == 0) by_address_.erase(held);
}

size_t AddressPlaces::HeldBy(const std::string& address) const {
  const auto held = by_address_.find(address);
  return held == by_address_.end() ? 0 : held->second;
}

}  // namespace orvik::upnp
