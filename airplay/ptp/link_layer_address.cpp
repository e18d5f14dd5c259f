#include "airplay/ptp/link_layer_address.h"

#include <arpa/inet.h>

#include "airplay/ptp/log.h"

namespace airplay::ptp {
namespace {

constexpr size_t kMappedIPv4Offset = 12;

}  // namespace

std::optional<LinkLayerAddress> LinkLayerAddress::Parse(const std::string& text) {
  const bool isIPv6 = text.find(':') != std::string::npos;
  PTP_LOG(VERBOSE, "ip = %s, port = %d, version: %d", text, 0, isIPv6 ? 6 : 4);
  in6_addr address{};
  address.s6_addr[kMappedIPv4Offset - 2] = address.s6_addr[kMappedIPv4Offset - 1] = 0xFF;
  if (inet_pton(isIPv6 ? AF_INET6 : AF_INET, text.c_str(),
                &address.s6_addr[isIPv6 ? 0 : kMappedIPv4Offset]) != 1) {
    PTP_LOG(ERROR, "Error constructing LinkLayerAddress: %s does not contain a valid address string.", text);
    return std::nullopt;
  }
  return LinkLayerAddress(address);
}

std::optional<LinkLayerAddress> LinkLayerAddress::FromSocketAddress(const sockaddr_in6& source) {
  if (source.sin6_family != AF_INET6) {
    PTP_LOG(ERROR, "Error constructing LinkLayAddress from struct sockaddr, invalid family %d",
            source.sin6_family);
    return std::nullopt;
  }
  LinkLayerAddress address(source.sin6_addr);
  if (!address.IsIPv4()) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    inet_ntop(AF_INET6, &source.sin6_addr, text.data(), text.size());
    PTP_LOG(VERBOSE, "LinkLayerAddress ipv6 address = %s, sin6_port: %d, sin6_family: %d", text.data(),
            ntohs(source.sin6_port), source.sin6_family);
    PTP_LOG(VERBOSE, "ptpLinkLayerAddressFixBSDLinkLocal address = %s", address.String());
  }
  return address;
}

LinkLayerAddress::LinkLayerAddress(const in6_addr& address) : address_(address) {
  // Some senders' systems keep the scope of a link-local address in its second group.
  uint8_t* bytes = address_.s6_addr;
  if (bytes[0] == 0xFE && bytes[1] == 0x80) bytes[2] = bytes[3] = 0;
}

sockaddr_in6 LinkLayerAddress::ToSocketAddress(uint16_t port, unsigned interfaceIndex) const {
  return {.sin6_family = AF_INET6,
          .sin6_port = htons(port),
          .sin6_addr = address_,
          .sin6_scope_id = IsIPv4() ? 0 : interfaceIndex};
}

std::string LinkLayerAddress::String() const {
  std::array<char, INET6_ADDRSTRLEN> text{};
  inet_ntop(IsIPv4() ? AF_INET : AF_INET6, &address_.s6_addr[IsIPv4() ? kMappedIPv4Offset : 0], text.data(),
            text.size());
  return text.data();
}

}  // namespace airplay::ptp
