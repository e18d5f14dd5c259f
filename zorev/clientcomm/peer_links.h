#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn {

// How many app links are open, in all and from each peer, so that one host on the network cannot take every
// descriptor and the memory that goes with them. A peer is an IPv4 address, or an IPv6 /64, which one host
// can fill with addresses of its own.
//
// Any thread: a link may end on whichever thread lets its last reference go.
class PeerLinks {
 public:
  static constexpr std::size_t kLinksPerPeer = 16;
  static constexpr std::size_t kLinks = 128;

  using Address = std::array<std::uint8_t, 16>;  // IPv6, with IPv4 peers mapped

  // Held for as long as the link is open; letting it go frees its place.
  using Slot = std::shared_ptr<const void>;

  // None when the peer, or the server, already has as many links as it may.
  std::optional<Slot> take(const Address& address);

  std::size_t open() const;

 private:
  using Peer = std::array<std::uint8_t, 16>;
  struct Counts {
    std::mutex mutex;
    std::map<Peer, std::size_t> per_peer;
    std::size_t total = 0;
  };

  static Peer peerOf(const Address& address);

  const std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();  // outlives this object while slots do
};

}  // namespace quarn
