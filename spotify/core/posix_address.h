#pragma once

// Conversions between the hooks' address record and the operating system's, and the list of interfaces.

#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

#include "spotify/core/sp_platform.h"

namespace orvik::spotify {

// In the built-in socket layer, a native address is the operating system's.
struct SpNativeAddress {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SpNativeAddress ToNative(const SpSocketAddress& address);
// None for a family other than IPv4 and IPv6.
std::optional<SpSocketAddress> FromNative(const sockaddr& address);
in_addr Ipv4Of(const SpSocketAddress& address);
// "192.0.2.1", or eight groups of four digits.
std::string AddressText(const SpSocketAddress& address);

// An interface that is up, running and not loopback, with one of its IPv4 addresses.
struct LocalInterface {
  std::string name;
  SpSocketAddress address;
};
std::vector<LocalInterface> ListLocalInterfaces();

}  // namespace orvik::spotify
