#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace quarn {

// What waits to go out on one app link, so that a peer that stops reading costs a bounded amount of memory.
//
// The WebSocket library queues without limit and counts only the payload bytes that it has not yet started to
// write. Pongs, which a peer can call for at will and which may be empty, are therefore also counted here one
// by one, each until the library lets go of it.
//
// Touched by the endpoint thread only.
class LinkOutput {
 public:
  // Past this, the link gets no more pongs or packets and is closed.
  static constexpr std::uint64_t kBound = std::uint64_t{1} << 20;
  // What the library keeps for a queued message besides its payload.
  static constexpr std::uint64_t kMessageCost = 256;

  // Whether a message of `bytes` may join the `queued` payload bytes that the library holds. The first
  // refusal marks the link as over its bound, and every later call refuses too.
  bool admits(std::uint64_t queued, std::uint64_t bytes);
  // A queued pong counts until it has been written, which is when its last reference goes.
  void addPong(std::weak_ptr<const void> pong);

  bool overBound() const { return over_bound_; }

 private:
  std::uint64_t waitingPongs();

  std::deque<std::weak_ptr<const void>> pongs_;  // in the order queued, which the library writes them in
  bool over_bound_ = false;
};

}  // namespace quarn
