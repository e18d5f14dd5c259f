#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvik::roon {

// An IPv4 or IPv6 address with its port; of no family when made empty.
class RC__SocketAddress {
 public:
  RC__SocketAddress() = default;
  explicit RC__SocketAddress(const sockaddr* address);
  RC__SocketAddress(in_addr ip, uint16_t port);
  static std::optional<RC__SocketAddress> from_ipv4_text(const std::string& ip, uint16_t port);

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  int family() const { return storage_.ss_family; }
  // The family as scripts see it.
  const char* family_name() const { return family() == AF_INET6 ? "inet6" : "inet"; }
  std::string ip() const;
  uint16_t port() const;
  void set_port(uint16_t port);

  // Same family, address and port.
  bool operator==(const RC__SocketAddress& other) const;

  // Fills the address through a call such as uv_tcp_getpeername, and returns that call's result.
  template <typename Handle>
  int read(int (*getter)(const Handle*, sockaddr*, int*), const Handle* handle) {
    int size = sizeof(storage_);
    return getter(handle, reinterpret_cast<sockaddr*>(&storage_), &size);
  }

 private:
  sockaddr_storage storage_{};
};

// "192.168.1.20:9003"; an IPv6 address gets no brackets.
std::string RC__sockaddr_to_string(const RC__SocketAddress& address);

// The neighbours to which discovery would also send by unicast. This platform knows none.
inline std::vector<in_addr> RC__get_arp_ips() { return {}; }

}  // namespace orvik::roon
