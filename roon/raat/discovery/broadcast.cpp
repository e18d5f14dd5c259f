#include "roon/raat/discovery/broadcast.h"

#include <utility>

namespace orvik::roon {
namespace {

constexpr std::chrono::milliseconds kLinger(15);

}  // namespace

std::optional<RC__List<RC__SocketAddress>> DiscoveryBroadcast::list_destinations(RAAT__Log* log) {
  const auto interfaces = list_ipv4_interfaces(log);
  if (!interfaces) return std::nullopt;
  RC__List<RC__SocketAddress> destinations;
  for (const char* ip : {kDiscoveryGroup, "127.0.0.1"}) {
    destinations.push_back(*RC__SocketAddress::from_ipv4_text(ip, kDiscoveryPort));
  }
  for (const in_addr neighbour : RC__get_arp_ips()) destinations.emplace_back(neighbour, kDiscoveryPort);
  for (const Ipv4Interface& interface : *interfaces) {
    if (!interface.is_loopback) destinations.emplace_back(interface.broadcast, kDiscoveryPort);
  }
  return destinations;
}

DiscoveryBroadcast::~DiscoveryBroadcast() {
  if (!on_complete_) return;
  RAAT__LOG(log_, kDebug, "[discovery] broadcast op canceled, %s",
            sends_pending_ > 0 ? "deferring dispose until sends/timers are done" : "deleting it");
}

void DiscoveryBroadcast::start(std::function<void()> on_complete) {
  on_complete_ = std::move(on_complete);
  step();
}

void DiscoveryBroadcast::step() {
  const auto destination = RC__list_shift(destinations_);
  if (!destination) {
    linger_.start(senders_.front()->loop, kLinger, [this] {
      RAAT__LOG(log_, kDebug, "[discovery] broadcast op is complete");
      std::exchange(on_complete_, nullptr)();
    });
    return;
  }
  sends_pending_ = senders_.size();
  for (uv_udp_t* sender : senders_) {
    DiscoverySockets::send(sender, packet_, *destination, [broadcast = weak_from_this()](int error) {
      if (const auto self = broadcast.lock()) self->on_sent(error);
    });
  }
}

void DiscoveryBroadcast::on_sent(int error) {
  if (error != 0 && error != UV_ECANCELED && error != UV_EHOSTDOWN && error != UV_EHOSTUNREACH) {
    RAAT__LOG(log_, kWarning, "[discovery] got send failure: %s", uv_strerror(error));
  }
  if (--sends_pending_ == 0) step();
}

}  // namespace orvik::roon
