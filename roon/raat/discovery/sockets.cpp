#include "roon/raat/discovery/sockets.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utility/unique_fd.h"

namespace orvik::roon {
namespace {

constexpr int kTimeToLive = 2;

struct SendRequest {
  uv_udp_send_t request;
  Bytes packet;
  DiscoverySockets::SendCallback on_sent;
};

int bind_to(uv_udp_t* socket, uint16_t port, unsigned flags) {
  return uv_udp_bind(socket, RC__SocketAddress(in_addr{INADDR_ANY}, port).get(), flags);
}

}  // namespace

std::optional<std::vector<Ipv4Interface>> list_ipv4_interfaces(RAAT__Log* log) {
  uv_interface_address_t* addresses = nullptr;
  int count = 0;
  if (const int error = uv_interface_addresses(&addresses, &count)) {
    RAAT__LOG(log, kError, "uv_interface_addresses failed: %s", uv_strerror(error));
    return std::nullopt;
  }
  std::vector<Ipv4Interface> interfaces;
  for (const uv_interface_address_t& entry : std::span(addresses, count)) {
    if (entry.address.address4.sin_family != AF_INET) continue;
    const in_addr address = entry.address.address4.sin_addr;
    const in_addr broadcast{address.s_addr | ~entry.netmask.netmask4.sin_addr.s_addr};
    interfaces.push_back({address, broadcast, entry.is_internal != 0});
  }
  uv_free_interface_addresses(addresses, count);
  return interfaces;
}

DiscoverySockets::~DiscoverySockets() {
  RAAT__LOG(log_, kTrace, "closing multicast");
  if (unicast_sender_) RAAT__LOG(log_, kTrace, "[discovery] closing unicast send socket");
  if (unicast_receiver_) RAAT__LOG(log_, kTrace, "[discovery] closing unicast recv socket");
}

bool DiscoverySockets::open() {
  const auto interfaces = list_ipv4_interfaces(log_);
  if (!interfaces) return false;
  for (const Ipv4Interface& interface : *interfaces) {
    own_addresses_.push_back(interface.address);
    const std::string name = RC__SocketAddress(interface.address, 0).ip();
    if (Socket socket = open_multicast(name, Role::kReceive))
      multicast_receivers_.push_back(std::move(socket));
    if (Socket socket = open_multicast(name, Role::kSend)) {
      if (interface.is_loopback) loopback_sender_ = socket.get();
      multicast_senders_.push_back(std::move(socket));
    }
  }
  unicast_sender_ = open_unicast(Role::kSend);
  if (unicast_sender_) unicast_receiver_ = open_unicast(Role::kReceive);
  return static_cast<bool>(unicast_receiver_);
}

bool DiscoverySockets::is_this_host(const RC__SocketAddress& sender) const {
  if (sender.family() != AF_INET) return false;
  sockaddr_in ipv4;
  std::memcpy(&ipv4, sender.get(), sizeof(ipv4));
  constexpr in_addr_t kLoopbackNet = IN_LOOPBACKNET << IN_CLASSA_NSHIFT;
  if ((ntohl(ipv4.sin_addr.s_addr) & IN_CLASSA_NET) == kLoopbackNet) return true;
  return std::ranges::any_of(own_addresses_,
                             [&](const in_addr& own) { return own.s_addr == ipv4.sin_addr.s_addr; });
}

std::vector<uv_udp_t*> DiscoverySockets::all_senders() const {
  std::vector<uv_udp_t*> senders;
  for (const Socket& socket : multicast_senders_) senders.push_back(socket.get());
  senders.push_back(unicast_sender_.get());
  return senders;
}

void DiscoverySockets::send(uv_udp_t* socket, Bytes packet, const RC__SocketAddress& destination,
                            SendCallback on_sent) {
  auto record = std::make_unique<SendRequest>(SendRequest{{}, std::move(packet), on_sent});
  const int error = submit_request(std::move(record), [&](SendRequest& send) {
    const uv_buf_t buffer = uv_buf_init(reinterpret_cast<char*>(send.packet.data()), send.packet.size());
    return uv_udp_send(
        &send.request, socket, &buffer, 1, destination.get(),
        [](uv_udp_send_t* request, int result) { reclaim<SendRequest>(request)->on_sent(result); });
  });
  if (error != 0) on_sent(error);
}

int DiscoverySockets::send_alone(ByteView packet, const RC__SocketAddress& destination) {
  const UniqueFd socket(::socket(destination.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return uv_translate_sys_error(errno);
  const socklen_t size = destination.family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::sendto(socket.get(), packet.data(), packet.size(), 0, destination.get(), size) < 0)
    return uv_translate_sys_error(errno);
  return 0;
}

DiscoverySockets::Socket DiscoverySockets::open_multicast(const std::string& interface, Role role) {
  const char* name = interface.c_str();
  const auto ok = [&](const char* operation, int error) {
    if (error)
      RAAT__LOG(log_, kError, "[discovery] [iface:%s] %s failed: %s", name, operation, uv_strerror(error));
    return error == 0;
  };
  const bool receives = role == Role::kReceive;
  Socket socket;
  RC__SocketAddress bound;
  const bool ready =
      ok("uv_udp_init", socket.open(this, uv_udp_init, loop_)) &&
      ok("uv_udp_bind", bind_to(socket.get(), receives ? kDiscoveryPort : 0, UV_UDP_REUSEADDR)) &&
      (!receives || ok("uv_udp_set_membership",
                       uv_udp_set_membership(socket.get(), kDiscoveryGroup, name, UV_JOIN_GROUP))) &&
      ok("uv_udp_set_multicast_interface", uv_udp_set_multicast_interface(socket.get(), name)) &&
      ok("uv_udp_set_multicast_ttl", uv_udp_set_multicast_ttl(socket.get(), kTimeToLive)) &&
      ok("uv_udp_set_broadcast", uv_udp_set_broadcast(socket.get(), true)) &&
      ok("uv_udp_set_multicast_loop", uv_udp_set_multicast_loop(socket.get(), true)) &&
      ok("uv_udp_getsockname", bound.read(uv_udp_getsockname, socket.get())) &&
      ok("uv_udp_recv_start", start_receiving(socket));
  if (!ready) return {};
  RAAT__LOG(log_, kInfo, "[discovery] [iface:%s] multicast %s socket is bound to %s", name,
            receives ? "recv" : "send", RC__sockaddr_to_string(bound).c_str());
  return socket;
}

DiscoverySockets::Socket DiscoverySockets::open_unicast(Role role) {
  const auto ok = [&](const char* operation, int error) {
    if (error) RAAT__LOG(log_, kError, "%s failed: %s", operation, uv_strerror(error));
    return error == 0;
  };
  Socket socket;
  if (!ok("uv_udp_init", socket.open(this, uv_udp_init, loop_))) return {};
  const bool has_port =
      role == Role::kReceive && bind_to(socket.get(), kDiscoveryPort, UV_UDP_REUSEADDR) == 0;
  if (role == Role::kReceive && !has_port) {
    RAAT__LOG(log_, kWarning,
              "couldn't bind to 9003. someone else has it. Counting on localhost rebroadcasts.");
  }
  RC__SocketAddress bound;
  const bool ready = (has_port || ok("uv_udp_bind", bind_to(socket.get(), 0, 0))) &&
                     ok("[server] uv_udp_getsockname", bound.read(uv_udp_getsockname, socket.get())) &&
                     ok("uv_udp_set_broadcast", uv_udp_set_broadcast(socket.get(), true)) &&
                     ok("uv_udp_set_multicast_ttl", uv_udp_set_multicast_ttl(socket.get(), kTimeToLive)) &&
                     ok("uv_udp_recv_start", start_receiving(socket));
  if (!ready) return {};
  if (role == Role::kReceive) {
    RAAT__LOG(log_, kInfo, "[discovery] unicast socket is bound to %s",
              RC__sockaddr_to_string(bound).c_str());
  }
  return socket;
}

int DiscoverySockets::start_receiving(const Socket& socket) {
  const auto lend_buffer = [](uv_handle_t* handle, size_t, uv_buf_t* buffer) {
    auto& storage = owner_of<DiscoverySockets>(handle)->receive_buffer_;
    *buffer = uv_buf_init(storage.data(), storage.size());
  };
  return uv_udp_recv_start(socket.get(), lend_buffer, on_datagram);
}

void DiscoverySockets::on_datagram(uv_udp_t* socket, ssize_t size, const uv_buf_t* buffer,
                                   const sockaddr* sender, unsigned flags) {
  const DiscoverySockets* self = owner_of<DiscoverySockets>(socket);
  if (!self || size <= 0 || !sender) return;
  if (flags & UV_UDP_PARTIAL) {
    if (self->partial_lines_.Take()) RAAT__LOG(self->log_, kWarning, "[discovery] discarding partial packet");
    return;
  }
  self->receiver_(AsBytes({buffer->base, static_cast<size_t>(size)}), RC__SocketAddress(sender));
}

}  // namespace orvik::roon
