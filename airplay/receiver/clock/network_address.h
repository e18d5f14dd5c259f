#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "airplay/support/base/status.h"
#include "airplay/support/net/socket_address.h"

namespace airplay {

// A timing peer: a socket address and the interface on which it is reached.
struct AirPlayNetworkAddress {
  // `text` is an IPv4 or IPv6 address, with or without a port.
  static OSStatus CreateWithString(std::string_view text, std::string_view interfaceName,
                                   AirPlayNetworkAddress& address);

  // This host's own addresses on an interface that is up.
  static OSStatus CreateForInterface(std::string_view interfaceName, bool ipv4Only,
                                     std::vector<AirPlayNetworkAddress>& addresses);

  int GetPort() const { return SockAddrGetPort(socketAddr); }
  void SetPort(int port) { SockAddrSetPort(socketAddr, port); }

  // With the port, if any, but without an IPv6 scope, which means nothing to another host.
  std::string CopyStringRepresentation() const;

  // The interface does not count.
  bool operator==(const AirPlayNetworkAddress& other) const;

  sockaddr_ip socketAddr;
  std::string interfaceName;  // Empty when unknown.
};

}  // namespace airplay
