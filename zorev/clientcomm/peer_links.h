#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn {

// How many app links are open, and what their messages in progress hold, in all and from each peer, so that
// one host on the network cannot take every descriptor or the memory. A peer is an IPv4 address, or an IPv6
// /64, which one host can fill with addresses of its own.
//
// Any thread: a link may end on whichever thread lets its last reference go.
class PeerLinks {
 public:
  static constexpr std::size_t kLinksPerPeer = 16;
  static constexpr std::size_t kLinks = 128;
  // What one peer's unfinished incoming messages may hold: one message at the library's limit of 32,000,000
  // bytes, in the 32 MiB buffer that the library grows for it, with room beside it for the commands of its
  // other links.
  static constexpr std::uint64_t kHeldPerPeer = std::uint64_t{36} << 20;
  // What all links' unfinished messages may hold beyond the first kSmallMessage bytes of each: two messages
  // at the limit at once. A link's first bytes do not count towards it, so that peers holding large messages
  // cannot keep another app's commands out.
  static constexpr std::uint64_t kHeldLarge = std::uint64_t{64} << 20;
  static constexpr std::uint64_t kSmallMessage = std::uint64_t{64} << 10;

  using Address = std::array<std::uint8_t, 16>;  // IPv6, with IPv4 peers mapped

 private:
  using Peer = std::array<std::uint8_t, 16>;
  struct PeerCounts {
    std::size_t links = 0;
    std::uint64_t held = 0;
  };
  struct Counts {
    std::mutex mutex;
    std::map<Peer, PeerCounts> per_peer;
    std::size_t links = 0;
    std::uint64_t held_large = 0;
  };

 public:
  // Held for as long as the link is open; letting it go frees its place and what it held.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept { *this = std::move(other); }
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { release(); }

    // Sets what the link's unfinished incoming messages hold. False, with nothing changed, where more would
    // pass what its peer or all links may hold. An empty slot holds anything.
    bool hold(std::uint64_t bytes);

   private:
    friend class PeerLinks;
    Slot(std::shared_ptr<Counts> counts, const Peer& peer) : counts_(std::move(counts)), peer_(peer) {}
    void release();

    std::shared_ptr<Counts> counts_;  // outlives the server while slots do
    Peer peer_{};
    std::uint64_t held_ = 0;
  };

  // None when the peer, or the server, already has as many links as it may.
  std::optional<Slot> take(const Address& address);

  std::size_t open() const;

 private:
  static Peer peerOf(const Address& address);

  const std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace quarn
