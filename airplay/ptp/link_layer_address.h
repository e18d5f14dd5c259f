#pragma once

#include <netinet/in.h>

#include <array>
#include <optional>
#include <string>

namespace airplay::ptp {

// A peer's IP address. It has no port, since a message's type chooses that, and no scope, since the stack
// lives on one interface. IPv4 is held in its mapped form, as the dual-stack sockets report it.
class LinkLayerAddress {
 public:
  // Numeric text. An invalid one is logged.
  static std::optional<LinkLayerAddress> Parse(const std::string& text);
  // Where a datagram came from. Another family than IPv6 is logged.
  static std::optional<LinkLayerAddress> FromSocketAddress(const sockaddr_in6& source);

  explicit LinkLayerAddress(const in6_addr& address);

  const in6_addr& address() const { return address_; }
  sockaddr_in6 ToSocketAddress(uint16_t port, unsigned interfaceIndex) const;
  std::string String() const;

  bool operator==(const LinkLayerAddress& other) const {
    return IN6_ARE_ADDR_EQUAL(&address_, &other.address_);
  }

 private:
  bool IsIPv4() const { return IN6_IS_ADDR_V4MAPPED(&address_); }

  in6_addr address_;
};

}  // namespace airplay::ptp
