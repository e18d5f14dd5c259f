#include "roon/runtime/socket_address.h"

#include <arpa/inet.h>
#include <uv.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace orvik::roon {

// port() and set_port() serve both families through the IPv4 record.
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));

RC__SocketAddress::RC__SocketAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) std::memcpy(&storage_, address, sizeof(sockaddr_in));
  if (address->sa_family == AF_INET6) std::memcpy(&storage_, address, sizeof(sockaddr_in6));
}

RC__SocketAddress::RC__SocketAddress(in_addr ip, uint16_t port) {
  const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = ip};
  std::memcpy(&storage_, &address, sizeof(address));
}

std::optional<RC__SocketAddress> RC__SocketAddress::from_ipv4_text(const std::string& ip, uint16_t port) {
  in_addr parsed;
  if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1) return std::nullopt;
  return RC__SocketAddress(parsed, port);
}

std::string RC__SocketAddress::ip() const {
  std::array<char, INET6_ADDRSTRLEN> text{};
  uv_ip_name(get(), text.data(), text.size());
  return text.data();
}

uint16_t RC__SocketAddress::port() const {
  sockaddr_in address;
  std::memcpy(&address, &storage_, sizeof(address));
  return ntohs(address.sin_port);
}

bool RC__SocketAddress::operator==(const RC__SocketAddress& other) const {
  if (family() != other.family()) return false;
  const size_t size = family() == AF_INET    ? sizeof(sockaddr_in)
                      : family() == AF_INET6 ? sizeof(sockaddr_in6)
                                             : 0;
  return std::memcmp(&storage_, &other.storage_, size) == 0;
}

void RC__SocketAddress::set_port(uint16_t port) {
  sockaddr_in address;
  std::memcpy(&address, &storage_, sizeof(address));
  address.sin_port = htons(port);
  std::memcpy(&storage_, &address, sizeof(address));
}

std::string RC__sockaddr_to_string(const RC__SocketAddress& address) {
  if (address.family() != AF_INET && address.family() != AF_INET6) return "unknown";
  return address.ip() + ":" + std::to_string(address.port());
}

}  // namespace orvik::roon
