/*
 * Resolves a host name with getaddrinfo and copies each result into a sockaddr_ip, so nothing
 * returned points into the C list.
 */
#include "airplay/support/net/resolver.h"

#include <netdb.h>

#include "utility/c_ptr.h"

namespace airplay {

std::vector<sockaddr_ip> ResolveHostName(const std::string& name) {
  // Without a socket type, getaddrinfo lists an address once for each type.
  const addrinfo hints{.ai_socktype = SOCK_STREAM};
  addrinfo* first = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &first) != 0) return {};
  const orvik::CPtr<addrinfo, freeaddrinfo> list(first);
  std::vector<sockaddr_ip> addresses;
  for (const addrinfo* entry = first; entry; entry = entry->ai_next)
    SockAddrCopy(entry->ai_addr, addresses.emplace_back());
  return addresses;
}

}  // namespace airplay
