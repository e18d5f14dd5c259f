/*
 * Counts links and held bytes, per peer and in total, in one mutex-guarded block that slots share
 * with their `PeerLinks`. `take` adds a link, `hold` replaces a slot's figure and `release` takes
 * both out again, so the totals match the live slots.
 */
#include "zorev/clientcomm/peer_links.h"

#include <algorithm>
#include <utility>

namespace quarn {
namespace {

constexpr std::uint8_t kMappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::size_t kIpv6PrefixBytes = 8;

// The part that counts towards kHeldLarge: 100,000 bytes held give 34,464, and 65,536 or fewer
// give 0.
std::uint64_t large(std::uint64_t held) {
  return held > PeerLinks::kSmallMessage ? held - PeerLinks::kSmallMessage : 0;
}

}  // namespace

std::optional<PeerLinks::Slot> PeerLinks::take(const Address& address) {
  const Peer peer = peerOf(address);
  std::lock_guard lock(counts_->mutex);
  PeerCounts& counts = counts_->per_peer[peer];
  if (counts.links >= kLinksPerPeer || counts_->links >= kLinks) {
    // The lookup above may have just inserted this peer; left in, refused addresses would pile up
    // in the map.
    if (counts.links == 0) counts_->per_peer.erase(peer);
    return std::nullopt;
  }
  ++counts.links;
  ++counts_->links;
  return Slot(counts_, peer);
}

std::size_t PeerLinks::open() const {
  std::lock_guard lock(counts_->mutex);
  return counts_->links;
}

PeerLinks::Peer PeerLinks::peerOf(const Address& address) {
  Peer peer = address;
  // Mapped IPv4 addresses stay whole: their first eight bytes are all zero, so cutting them would
  // make every IPv4 host one peer.
  if (!std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), address.begin())) {
    std::fill(peer.begin() + kIpv6PrefixBytes, peer.end(), 0);
  }
  return peer;
}

PeerLinks::Slot& PeerLinks::Slot::operator=(Slot&& other) noexcept {
  if (this == &other) return *this;
  release();
  counts_ = std::move(other.counts_);
  peer_ = other.peer_;
  held_ = std::exchange(other.held_, 0);
  return *this;
}

bool PeerLinks::Slot::hold(std::uint64_t bytes) {
  if (!counts_) return true;
  std::lock_guard lock(counts_->mutex);
  PeerCounts& peer = counts_->per_peer.at(peer_);
  const std::uint64_t peer_held = peer.held - held_ + bytes;
  const std::uint64_t held_large = counts_->held_large - large(held_) + large(bytes);
  // Only growth is refused, so a link can report less even when a total is at its limit.
  if (bytes > held_ && (peer_held > kHeldPerPeer || held_large > kHeldLarge)) return false;
  peer.held = peer_held;
  counts_->held_large = held_large;
  held_ = bytes;
  return true;
}

void PeerLinks::Slot::release() {
  if (!counts_) return;
  // May be the last reference: it must outlive the lock.
  const std::shared_ptr<Counts> counts = std::move(counts_);
  std::lock_guard lock(counts->mutex);
  --counts->links;
  counts->held_large -= large(held_);
  if (const auto found = counts->per_peer.find(peer_); --found->second.links == 0) {
    counts->per_peer.erase(found);
  } else {
    found->second.held -= held_;
  }
  held_ = 0;
}

}  // namespace quarn
