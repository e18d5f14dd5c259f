#include "zorev/clientcomm/peer_links.h"

#include <algorithm>

namespace quarn {
namespace {

constexpr std::uint8_t kMappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::size_t kIpv6PrefixBytes = 8;

}  // namespace

std::optional<PeerLinks::Slot> PeerLinks::take(const Address& address) {
  const Peer peer = peerOf(address);
  std::lock_guard lock(counts_->mutex);
  std::size_t& count = counts_->per_peer[peer];
  if (count >= kLinksPerPeer || counts_->total >= kLinks) {
    if (count == 0) counts_->per_peer.erase(peer);
    return std::nullopt;
  }
  ++count;
  ++counts_->total;
  return Slot(counts_.get(), [counts = counts_, peer](const void*) {
    std::lock_guard lock(counts->mutex);
    --counts->total;
    if (const auto found = counts->per_peer.find(peer); --found->second == 0) counts->per_peer.erase(found);
  });
}

std::size_t PeerLinks::open() const {
  std::lock_guard lock(counts_->mutex);
  return counts_->total;
}

PeerLinks::Peer PeerLinks::peerOf(const Address& address) {
  Peer peer = address;
  if (!std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), address.begin())) {
    std::fill(peer.begin() + kIpv6PrefixBytes, peer.end(), 0);
  }
  return peer;
}

}  // namespace quarn
