/*
 * Looks up network interfaces in two ways: by walking the getifaddrs list until a predicate
 * matches, or by an ioctl for an interface whose name is known. SocketGetInterfaceInfo joins the
 * two, first settling the name and then using it to find the hardware address and index. Nothing
 * is cached, so a call reflects the interfaces as they are at that moment.
 */
#include "airplay/support/net/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>

#include <span>

#include "airplay/support/base/status_or.h"
#include "airplay/support/text/compare.h"
#include "utility/bytes.h"
#include "utility/c_ptr.h"
#include "utility/unique_fd.h"

namespace airplay {
namespace {

// Fills in the name and flags of the first interface address that `matches`.
template <typename Predicate>
OSStatus FindInterface(NetInterfaceInfo& info, Predicate matches) {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return ErrnoStatus();
  const orvik::CPtr<ifaddrs, freeifaddrs> list(first);
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    // Entries may come without an address; skipping them here lets the predicates dereference
    // ifa_addr unchecked.
    if (!entry->ifa_addr || !matches(*entry)) continue;
    info.name = entry->ifa_name;
    info.flags = entry->ifa_flags;
    return kNoErr;
  }
  return kNotFoundErr;
}

// Either output may be null, and both stay untouched if nothing matches.
OSStatus FindNameAndIndex(std::string* name, uint32_t* index, bool (*matches)(const ifaddrs&)) {
  NetInterfaceInfo info;
  AP_RETURN_IF_ERROR(FindInterface(info, matches));
  if (name) *name = info.name;
  if (index) *index = if_nametoindex(info.name.c_str());
  return kNoErr;
}

OSStatus QueryInterface(const std::string& name, unsigned long request, ifreq& answer) {
  // The ioctl needs a socket only as a way to the kernel; nothing is sent through it.
  const orvik::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  strlcpy(std::span(answer.ifr_name), name);
  return sock && ioctl(sock.get(), request, &answer) == 0 ? kNoErr : ErrnoStatus();
}

// Goes by the socket's local address, so the socket must be connected or bound to a specific one.
OSStatus FindInterfaceOfSocket(SocketRef sock, NetInterfaceInfo& info) {
  if (sock < 0) return kNotFoundErr;
  sockaddr_ip own;
  socklen_t size = sizeof own;
  if (getsockname(sock, &own.sa, &size) != 0) return ErrnoStatus();
  AP_RETURN_IF_ERROR(SockAddrSimplify(own, own));
  return FindInterface(
      info, [&](const ifaddrs& entry) { return SockAddrCompareAddrEx(entry.ifa_addr, own, true) == 0; });
}

}  // namespace

// Once the name is settled, lookups that fail leave their fields at 0 and the result is still
// kNoErr; an index of 0 thus shows that the name is unknown.
OSStatus SocketGetInterfaceInfo(SocketRef sock, const std::string& interfaceName, NetInterfaceInfo& info) {
  NetInterfaceInfo found{.name = interfaceName};
  if (interfaceName.empty()) {
    AP_RETURN_IF_ERROR(FindInterfaceOfSocket(sock, found));
  } else if (ifreq answer{}; QueryInterface(interfaceName, SIOCGIFFLAGS, answer) == kNoErr) {
    // ifr_flags is a signed short: without the cast, 0x8043 would be sign-extended to 0xFFFF8043.
    found.flags = static_cast<uint16_t>(answer.ifr_flags);
  }
  GetInterfaceMACAddress(found.name, found.macAddress);
  found.index = if_nametoindex(found.name.c_str());
  info = std::move(found);
  return kNoErr;
}

uint64_t GetPrimaryMACAddress(MACAddress* address, OSStatus* err) {
  MACAddress found{};
  NetInterfaceInfo info;
  const OSStatus status = FindInterface(info, [&](const ifaddrs& entry) {
    // One comparison tests both flags: the interface must be up and must not be loopback.
    // AF_PACKET entries are the ones that carry a hardware address.
    if ((entry.ifa_flags & (IFF_UP | IFF_LOOPBACK)) != IFF_UP || entry.ifa_addr->sa_family != AF_PACKET)
      return false;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    if (link->sll_halen != found.size()) return false;
    // Copied only on a match, so `found`, and with it the returned number, stays 0 if there is
    // none.
    std::copy_n(link->sll_addr, found.size(), found.begin());
    return true;
  });
  if (address) *address = found;
  // The first byte is the most significant: 00:11:22:33:44:55 gives 0x001122334455.
  return WithStatus(err, status, orvik::LoadBig<uint64_t, 6>(found.data()));
}

OSStatus GetInterfaceMACAddress(const std::string& interfaceName, MACAddress& address) {
  ifreq answer{};
  AP_RETURN_IF_ERROR(QueryInterface(interfaceName, SIOCGIFHWADDR, answer));
  std::copy_n(answer.ifr_hwaddr.sa_data, address.size(), address.begin());
  return kNoErr;
}

OSStatus GetLoopbackInterfaceInfo(std::string* name, uint32_t* index) {
  return FindNameAndIndex(name, index,
                          [](const ifaddrs& entry) { return (entry.ifa_flags & IFF_LOOPBACK) != 0; });
}

// Only IPv4 addresses count, and loopback isn't left out.
OSStatus _GetFirstIPInterface(std::string* name, uint32_t* index) {
  return FindNameAndIndex(name, index,
                          [](const ifaddrs& entry) { return entry.ifa_addr->sa_family == AF_INET; });
}

}  // namespace airplay
