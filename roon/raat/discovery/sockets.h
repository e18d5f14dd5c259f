#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "roon/raat/discovery/message.h"
#include "roon/runtime/uv_handle.h"
#include "utility/once_per_interval.h"

namespace orvik::roon {

inline constexpr uint16_t kDiscoveryPort = 9003;
inline constexpr char kDiscoveryGroup[] = "239.255.90.90";

struct Ipv4Interface {
  in_addr address;
  in_addr broadcast;
  bool is_loopback;
};

// Logs a failure and gives nothing.
std::optional<std::vector<Ipv4Interface>> list_ipv4_interfaces(RAAT__Log* log);

// Discovery's sockets for the interfaces of one moment. All of them receive. It belongs to the loop's thread.
class DiscoverySockets {
 public:
  using Receiver = std::function<void(ByteView packet, const RC__SocketAddress& sender)>;
  // Gets the libuv result, exactly once, perhaps from within send() or after the sockets have gone.
  using SendCallback = std::function<void(int error)>;

  DiscoverySockets(RAAT__Log* log, uv_loop_t* loop, Receiver receiver)
      : log_(log), loop_(loop), receiver_(std::move(receiver)) {}
  ~DiscoverySockets();

  // An interface that fails is left out; only the unicast sockets are essential.
  bool open();

  uv_udp_t* unicast_sender() const { return unicast_sender_.get(); }
  // Null when there is none.
  uv_udp_t* loopback_sender() const { return loopback_sender_; }
  // Whether `sender` is an address of this host: a loopback one, or one of the interfaces of this moment.
  bool is_this_host(const RC__SocketAddress& sender) const;
  // Each interface's, then the unicast one.
  std::vector<uv_udp_t*> all_senders() const;

  static void send(uv_udp_t* socket, Bytes packet, const RC__SocketAddress& destination,
                   SendCallback on_sent);
  // Sends a datagram to one host from a socket of its own, closed at once; gives 0 or a libuv error,
  // UV_EACCES for a broadcast address. An answer to an address that no host holds waits in the kernel until
  // the look-up of that host fails, seconds later, so in a socket that all answers shared, a forged query's
  // answer would hold up a real host's.
  static int send_alone(ByteView packet, const RC__SocketAddress& destination);

 private:
  using Socket = RC__Handle<uv_udp_t>;
  enum class Role { kReceive, kSend };

  Socket open_multicast(const std::string& interface, Role role);
  Socket open_unicast(Role role);
  int start_receiving(const Socket& socket);
  static void on_datagram(uv_udp_t* socket, ssize_t size, const uv_buf_t* buffer, const sockaddr* sender,
                          unsigned flags);

  RAAT__Log* const log_;
  uv_loop_t* const loop_;
  const Receiver receiver_;
  std::array<char, RAAT__DISCOVERY_PACKET_MAX_SIZE> receive_buffer_;
  std::vector<Socket> multicast_receivers_;
  std::vector<Socket> multicast_senders_;
  uv_udp_t* loopback_sender_ = nullptr;
  std::vector<in_addr> own_addresses_;
  Socket unicast_sender_;
  Socket unicast_receiver_;
  // Anyone may send datagrams too long to take, as many as they like.
  mutable OncePerInterval partial_lines_;
};

}  // namespace orvik::roon
