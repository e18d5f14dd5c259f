/*
 * Builds peer addresses from text or from the host's interfaces, turns them back into text, and
 * defines the equality by which a clock's peer lists are compared.
 */
#include "airplay/receiver/clock/network_address.h"

#include <ifaddrs.h>
#include <net/if.h>

#include "utility/c_ptr.h"

namespace airplay {

OSStatus AirPlayNetworkAddress::CreateWithString(std::string_view text, std::string_view interfaceName,
                                                 AirPlayNetworkAddress& address) {
  // The interface name is stored only once the text has parsed.
  AP_RETURN_IF_ERROR(StringToSockAddr(text, address.socketAddr));
  address.interfaceName = interfaceName;
  return kNoErr;
}

OSStatus AirPlayNetworkAddress::CreateForInterface(std::string_view interfaceName, bool ipv4Only,
                                                   std::vector<AirPlayNetworkAddress>& addresses) {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return ErrnoStatus();
  // Frees the system's list on every way out. `first` stays usable for the walk below because this
  // only holds the same pointer.
  const orvik::CPtr<ifaddrs, freeifaddrs> list(first);

  addresses.clear();
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    // The list has an entry for each address, so one interface can yield several results, and an
    // entry may have no address at all. No match leaves an empty vector and still succeeds.
    if (!(entry->ifa_flags & IFF_UP) || !entry->ifa_addr || entry->ifa_name != interfaceName) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET || (family == AF_INET6 && !ipv4Only)) {
      SockAddrCopy(entry->ifa_addr, addresses.emplace_back().socketAddr);
    }
  }
  return kNoErr;
}

std::string AirPlayNetworkAddress::CopyStringRepresentation() const {
  std::string text;
  SockAddrToString(socketAddr, kSockAddrStringFlagsNoScope, text);
  return text;
}

bool AirPlayNetworkAddress::operator==(const AirPlayNetworkAddress& other) const {
  // The port is compared separately from the address, so one host on two ports counts as two
  // peers.
  return socketAddr.sa.sa_family == other.socketAddr.sa.sa_family && GetPort() == other.GetPort() &&
         SockAddrCompareAddr(socketAddr, other.socketAddr) == 0;
}

}  // namespace airplay
