#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "roon/raat/discovery/sockets.h"
#include "roon/runtime/timer.h"

namespace orvik::roon {

// One query on its way to everybody: to one destination after another, each through every sending socket.
// Destroying it cancels the rest; it must not outlive the sockets.
class DiscoveryBroadcast : public std::enable_shared_from_this<DiscoveryBroadcast> {
 public:
  // The group, this host, known neighbours and each interface's broadcast address; nothing if the interfaces
  // cannot be read.
  static std::optional<RC__List<RC__SocketAddress>> list_destinations(RAAT__Log* log);

  DiscoveryBroadcast(RAAT__Log* log, const DiscoverySockets& sockets, Bytes packet,
                     RC__List<RC__SocketAddress> destinations)
      : log_(log),
        senders_(sockets.all_senders()),
        packet_(std::move(packet)),
        destinations_(std::move(destinations)) {}
  ~DiscoveryBroadcast();

  // `on_complete` comes on a later turn of the loop, and may destroy this.
  void start(std::function<void()> on_complete);

 private:
  void step();
  void on_sent(int error);

  RAAT__Log* const log_;
  const std::vector<uv_udp_t*> senders_;
  const Bytes packet_;
  RC__List<RC__SocketAddress> destinations_;
  std::function<void()> on_complete_;
  size_t sends_pending_ = 0;
  RC__Timer linger_;
};

}  // namespace orvik::roon
