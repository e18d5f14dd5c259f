#pragma once

#include <optional>
#include <vector>

#include "airplay/ptp/identity.h"
#include "airplay/ptp/link_layer_address.h"
#include "airplay/ptp/timestamp.h"

namespace airplay::ptp {

// Where each remote port identity was last heard from, for the answers that go to that port alone. A peer
// may use any number of identities, so only the latest few are kept.
class PortAddressMap {
 public:
  static constexpr size_t kCapacity = 64;

  PortAddressMap() { entries_.reserve(kCapacity); }

  // True when the identity is new. When the map is full, the identity heard least recently makes room.
  bool Learn(const PortIdentity& identity, const LinkLayerAddress& address, LocalTime now);
  std::optional<LinkLayerAddress> Find(const PortIdentity& identity) const;

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    PortIdentity identity;
    LinkLayerAddress address;
    LocalTime lastHeard;
  };

  std::vector<Entry> entries_;
};

}  // namespace airplay::ptp
