/*
 * Converts, compares and classifies socket addresses of mixed families. CopyOf brings a borrowed
 * address into a sockaddr_ip, where a family other than IPv4 or IPv6 shows up as AF_UNSPEC, and
 * callers test for that. SockAddrSimplify reduces different spellings of one address to a single
 * form, which the IPv6 comparison and the device id build on. Addresses and ports are kept in
 * network byte order and converted where numbers go in or out.
 */
#include "airplay/support/net/socket_address.h"

#include <algorithm>
#include <cstring>

#include "airplay/support/net/net_log.h"
#include "airplay/support/text/address_text.h"

namespace airplay {
namespace {

sockaddr_ip CopyOf(SockAddrView address) {
  sockaddr_ip copy;
  SockAddrCopy(address, copy);
  return copy;
}

IPv6Bytes BytesOf(const sockaddr_in6& address) { return std::to_array(address.sin6_addr.s6_addr); }

sockaddr_ip MakeIPv4(uint32_t address, int port) {
  sockaddr_ip result;
  result.v4 = {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(address)}};
  return result;
}

// Reads sun_path to its end for abstract names, so both views must refer to full sockaddr_un
// objects.
int CompareUnix(SockAddrView a, SockAddrView b) {
  const auto& left = reinterpret_cast<const sockaddr_un*>(a.get())->sun_path;
  const auto& right = reinterpret_cast<const sockaddr_un*>(b.get())->sun_path;
  // An abstract name starts with a NUL and may contain more, so strncmp would find all such names
  // equal. The whole array is compared instead, including the bytes after the name.
  return left[0] == '\0' ? std::memcmp(left, right, sizeof left) : std::strncmp(left, right, sizeof left);
}

// Takes copies because link-local addresses are simplified in place. That makes fe80:3::1 with
// scope 0 equal to fe80::1 with scope 3.
int CompareIPv6(sockaddr_ip a, sockaddr_ip b, bool useInterfaceIndex) {
  const bool linkLocal = SockAddrIsLinkLocal(a) && SockAddrIsLinkLocal(b);
  if (linkLocal) {
    SockAddrSimplify(a, a);
    SockAddrSimplify(b, b);
  }
  const int order = std::memcmp(&a.v6.sin6_addr, &b.v6.sin6_addr, sizeof(in6_addr));
  // The scope only breaks ties. The subtraction is unsigned, and the cast restores the sign:
  // scopes 2 and 3 give -1.
  return order == 0 && linkLocal && useInterfaceIndex
             ? static_cast<int>(a.v6.sin6_scope_id - b.v6.sin6_scope_id)
             : order;
}

}  // namespace

socklen_t SockAddrGetSize(SockAddrView address) {
  switch (address.family()) {
    case AF_INET:
      return sizeof(sockaddr_in);
    case AF_INET6:
      return sizeof(sockaddr_in6);
    case AF_UNIX:
      return sizeof(sockaddr_un);
    default:
      return 0;
  }
}

int SockAddrGetPort(SockAddrView address) {
  if (address.family() == AF_INET) return ntohs(CopyOf(address).v4.sin_port);
  if (address.family() == AF_INET6) return ntohs(CopyOf(address).v6.sin6_port);
  if (address.family() == AF_UNIX)
    AP_LOG(gLogCategory_NetSocket, kLogLevelNotice, "Attempted to get port for UNIX domain socket\n");
  return -1;
}

void SockAddrSetPort(sockaddr_ip& address, int port) {
  if (address.sa.sa_family == AF_INET) address.v4.sin_port = htons(port);
  if (address.sa.sa_family == AF_INET6) address.v6.sin6_port = htons(port);
}

void SockAddrCopy(SockAddrView source, sockaddr_ip& destination) {
  // Allows source and destination to be the same object. An IPv4 source overwrites only the first
  // 16 bytes of the destination.
  if (source.family() == AF_INET || source.family() == AF_INET6)
    std::memmove(&destination.v6, source.get(), SockAddrGetSize(source));
}

OSStatus SockAddrToString(SockAddrView address, uint32_t flags, std::string& text) {
  const sockaddr_ip ip = CopyOf(address);
  if (ip.sa.sa_family == AF_UNSPEC) return kUnsupportedErr;
  int port = (flags & kSockAddrStringFlagsNoPort) ? 0 : SockAddrGetPort(ip);
  if (ip.sa.sa_family == AF_INET) {
    text = IPv4AddressToCString(ntohl(ip.v4.sin_addr.s_addr), port);
    return kNoErr;
  }
  // Only a zero port is replaced, so the flag changes nothing when a real port is printed.
  if (port == 0 && (flags & kSockAddrStringFlagsForceIPv6Brackets)) port = kIPv6PortBracketsOnly;
  const uint32_t scope = (flags & kSockAddrStringFlagsNoScope) ? 0 : ip.v6.sin6_scope_id;
  text = IPv6AddressToCString(
      BytesOf(ip.v6), scope, port, -1,
      (flags & kSockAddrStringFlagsEscapeScopeID) ? kIPv6AddressToCStringEscapeScope : 0);
  return kNoErr;
}

OSStatus StringToSockAddr(std::string_view text, sockaddr_ip& address) {
  // IPv4 is tried first, so for text that is neither, the caller gets the IPv6 parser's error. A
  // missing port becomes 0, and `address` is written only on success.
  if (ParsedIPv4Address v4; StringToIPv4Address(text, 0, v4) == kNoErr) {
    address = MakeIPv4(v4.address, v4.port.value_or(0));
    return kNoErr;
  }
  ParsedIPv6Address v6;
  AP_RETURN_IF_ERROR(StringToIPv6Address(text, 0, v6));
  address.v6 = {.sin6_family = AF_INET6,
                .sin6_port = htons(v6.port.value_or(0)),
                .sin6_scope_id = v6.scope.value_or(0)};
  std::ranges::copy(v6.address, address.v6.sin6_addr.s6_addr);
  return kNoErr;
}

OSStatus StringToSockAddr(std::string_view text, sockaddr_in& address) {
  sockaddr_ip parsed;
  AP_RETURN_IF_ERROR(StringToSockAddr(text, parsed));
  if (parsed.sa.sa_family != AF_INET) return kSizeErr;
  address = parsed.v4;
  return kNoErr;
}

// Works on a local copy, so source and destination may be the same, and the destination keeps its
// value on failure.
OSStatus SockAddrSimplify(SockAddrView source, sockaddr_ip& destination) {
  sockaddr_ip ip = CopyOf(source);
  if (ip.sa.sa_family == AF_UNSPEC) return kUnsupportedErr;
  if (ip.sa.sa_family == AF_INET6) {
    if (const auto embedded = EmbeddedIPv4Address(BytesOf(ip.v6))) {
      ip = MakeIPv4(*embedded, SockAddrGetPort(ip));
    } else if (SockAddrIsLinkLocal(ip)) {
      uint8_t* const embeddedScope = &ip.v6.sin6_addr.s6_addr[2];
      // For fe80:3::1, bytes 2 and 3 hold the scope 3, which moves to the field and leaves
      // fe80::1. A scope already in the field wins, but the bytes are cleared either way.
      if (ip.v6.sin6_scope_id == 0) ip.v6.sin6_scope_id = orvik::LoadBig<uint16_t>(embeddedScope);
      orvik::StoreBig<uint16_t>(embeddedScope, 0);
    }
  }
  destination = ip;
  return kNoErr;
}

int SockAddrCompareAddr(SockAddrView a, SockAddrView b) { return SockAddrCompareAddrEx(a, b, false); }

int SockAddrCompareAddrEx(SockAddrView a, SockAddrView b, bool useInterfaceIndex) {
  // Different families never compare equal, so IPv4 wrapped in IPv6 differs from the plain address
  // unless the caller simplifies both first.
  if (a.family() != b.family()) return a.family() - b.family();
  const sockaddr_ip left = CopyOf(a);
  const sockaddr_ip right = CopyOf(b);
  switch (a.family()) {
    case AF_UNSPEC:
      return 0;
    case AF_UNIX:
      return CompareUnix(a, b);
    case AF_INET:
      return std::memcmp(&left.v4.sin_addr, &right.v4.sin_addr, sizeof(in_addr));
    case AF_INET6:
      return CompareIPv6(left, right, useInterfaceIndex);
    default:
      return -1;
  }
}

bool SockAddrIsLinkLocal(SockAddrView address) {
  // The top 16 bits of 169.254.x.x: 169 * 256 + 254 = 43518.
  constexpr uint32_t kIPv4LinkLocalNet = 169 << 8 | 254;
  const sockaddr_ip ip = CopyOf(address);
  if (address.family() == AF_INET) return ntohl(ip.v4.sin_addr.s_addr) >> 16 == kIPv4LinkLocalNet;
  return address.family() == AF_INET6 && IN6_IS_ADDR_LINKLOCAL(&ip.v6.sin6_addr);
}

uint64_t SockAddrToDeviceID(SockAddrView address) {
  sockaddr_ip ip;
  if (SockAddrSimplify(address, ip) != kNoErr) return 0;
  if (ip.sa.sa_family == AF_INET) return uint64_t{4} << 56 | ntohl(ip.v4.sin_addr.s_addr);
  return uint64_t{6} << 56 | orvik::LoadBig<uint64_t, 7>(&ip.v6.sin6_addr.s6_addr[9]);
}

OSStatus SockAddrInitUnix(sockaddr_any& address, std::string_view path) {
  // An equal size is refused too, to leave room for the final NUL. The assignment below zeroes the
  // rest of sun_path, and that supplies the NUL, since copy() adds none.
  if (path.size() >= sizeof address.un.sun_path) return kPathErr;
  address.un = {.sun_family = AF_UNIX};
  path.copy(address.un.sun_path, path.size());
  return kNoErr;
}

}  // namespace airplay
