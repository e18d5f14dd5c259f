#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace orvik::upnp {

// Counts the places that peers hold (links, subscriptions), in all and for each address, within two caps.
// Not thread-safe: its owner's thread only.
class AddressPlaces {
 public:
  AddressPlaces(size_t in_all, size_t per_address) : in_all_(in_all), per_address_(per_address) {}

  // Whether `address` may hold one more place; if so, it now holds it.
  bool Take(const std::string& address);
  // Whether it may, without taking it.
  bool Fits(const std::string& address) const { return held_ < in_all_ && HeldBy(address) < per_address_; }
  // Gives back a place that Take granted.
  void Give(const std::string& address);

  size_t held() const { return held_; }
  size_t HeldBy(const std::string& address) const;

 private:
  const size_t in_all_;
  const size_t per_address_;
  size_t held_ = 0;
  std::map<std::string, size_t, std::less<>> by_address_;
};

}  // namespace orvik::upnp
