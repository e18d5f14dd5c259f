#include "airplay/support/net/socket_options.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/tcp.h>

#include <utility>

#include "airplay/support/text/cursor.h"
#include "utility/file.h"

namespace airplay {
namespace {

template <typename Option>
OSStatus SetOption(SocketRef sock, int level, int name, const Option& value) {
  return setsockopt(sock, level, name, &value, sizeof value) == 0 ? kNoErr : ErrnoStatus();
}

int GetOption(SocketRef sock, int name, OSStatus* err) {
  int value = 0;
  socklen_t size = sizeof value;
  SetStatus(err, getsockopt(sock, SOL_SOCKET, name, &value, &size) == 0 ? kNoErr : ErrnoStatus());
  return value;
}

OSStatus SetIPOption(SocketRef sock, int nameV4, int nameV6, int value) {
  OSStatus status = kNoErr;
  const int family = SocketGetFamily(sock, &status);
  if (family == AF_INET) return SetOption(sock, IPPROTO_IP, nameV4, value);
  if (family == AF_INET6) return SetOption(sock, IPPROTO_IPV6, nameV6, value);
  return status != kNoErr ? status : kUnsupportedErr;
}

// 85 % of the system's limit, in whole pages.
int LargestBufferSize(int which) {
  const std::string file =
      orvik::ReadFile(which == SO_RCVBUF ? "/proc/sys/net/core/rmem_max" : "/proc/sys/net/core/wmem_max")
          .value_or("");
  std::string_view text = file;
  uint64_t limit = std::min<uint64_t>(TakeNumber(text).value_or(0), INT32_MAX);
  if (limit == 0) limit = 262144;
  return static_cast<int>((limit * 85 / 100 + 4095) / 4096 * 4096);
}

int InterfaceIndex(const std::string& name, uint32_t index) {
  return static_cast<int>(name.empty() ? index : if_nametoindex(name.c_str()));
}

OSStatus ChangeMembership(SocketRef sock, SockAddrView group, int interfaceIndex, bool join) {
  sockaddr_ip ip;
  SockAddrCopy(group, ip);
  if (group.family() == AF_INET) {
    return SetOption(sock, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                     ip_mreqn{.imr_multiaddr = ip.v4.sin_addr, .imr_ifindex = interfaceIndex});
  }
  if (group.family() != AF_INET6) return kUnsupportedErr;
  return SetOption(sock, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP,
                   ipv6_mreq{ip.v6.sin6_addr, static_cast<unsigned>(interfaceIndex)});
}

}  // namespace

OSStatus SocketSetNonBlocking(SocketRef sock, bool on) {
  const int flags = fcntl(sock, F_GETFL);
  return flags >= 0 && fcntl(sock, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0
             ? kNoErr
             : ErrnoStatus();
}

OSStatus SocketSetOption(SocketRef sock, int level, int name, int value) {
  return SetOption(sock, level, name, value);
}
OSStatus SocketSetNoDelay(SocketRef sock) { return SetOption(sock, IPPROTO_TCP, TCP_NODELAY, 1); }

int SocketGetFamily(SocketRef sock, OSStatus* err) {
  sockaddr_any address;
  socklen_t size = sizeof address;
  SetStatus(err, getsockname(sock, &address.sa, &size) == 0 ? kNoErr : ErrnoStatus());
  return address.sa.sa_family;
}

int SocketGetType(SocketRef sock, OSStatus* err) { return GetOption(sock, SO_TYPE, err); }
int SocketGetBufferSize(SocketRef sock, int which, OSStatus* err) { return GetOption(sock, which, err); }

OSStatus SocketGetPendingError(SocketRef sock) {
  OSStatus status = kNoErr;
  const int pending = GetOption(sock, SO_ERROR, &status);
  return status != kNoErr ? status : pending;
}

OSStatus SocketSetBufferSize(SocketRef sock, int which, int size) {
  constexpr int kStep = 1024;
  constexpr int kSmallest = 32768;
  if (sock < 0 || (which != SO_SNDBUF && which != SO_RCVBUF)) return kParamErr;
  if (size == kSocketBufferSize_DontSet) return kNoErr;
  if (size > 0) return SetOption(sock, SOL_SOCKET, which, size);

  int wanted = LargestBufferSize(which);
  if (size < 0) wanted = -std::max(size, -wanted);
  for (;; wanted -= kStep) {
    const OSStatus status = SetOption(sock, SOL_SOCKET, which, wanted);
    if (status == kNoErr || wanted - kStep < kSmallest) return status;
  }
}

OSStatus SocketSetKeepAliveEx(SocketRef sock, int idleSeconds, int intervalSeconds, int maxProbes) {
  const bool on = idleSeconds > 0 && maxProbes > 0;
  AP_RETURN_IF_ERROR(SocketSetOption(sock, SOL_SOCKET, SO_KEEPALIVE, on));
  if (on) {
    SetOption(sock, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds);
    SetOption(sock, IPPROTO_TCP, TCP_KEEPINTVL, std::max(intervalSeconds, 1));
    SetOption(sock, IPPROTO_TCP, TCP_KEEPCNT, maxProbes);
  }
  return kNoErr;
}

OSStatus SocketSetKeepAlive(SocketRef sock, int idleSeconds, int maxProbes) {
  return SocketSetKeepAliveEx(sock, idleSeconds, idleSeconds, maxProbes);
}

OSStatus SocketSetQoS(SocketRef sock, int trafficClass) {
  constexpr std::pair<SocketQoS, int> kClassSelectors[] = {
      {kSocketQoS_Default, 0},
      {kSocketQoS_Background, 1},
      {kSocketQoS_Video, 4},
      {kSocketQoS_AirPlayAudio, 4},
      {kSocketQoS_AirPlayScreenVideo, 4},
      {kSocketQoS_Voice, 6},
      {kSocketQoS_AirPlayScreenAudio, 6},
      {kSocketQoS_NTP, 6},
  };
  for (const auto& [qos, selector] : kClassSelectors) {
    if (qos != trafficClass) continue;
    SetIPOption(sock, IP_TOS, IPV6_TCLASS, selector << 5);
    return kNoErr;
  }
  return kParamErr;
}

OSStatus SocketSetPacketTimestamps(SocketRef sock, bool on) {
  return SocketSetOption(sock, SOL_SOCKET, SO_TIMESTAMP, on);
}
OSStatus SocketSetPacketReceiveInterface(SocketRef sock, bool on) {
  return SetIPOption(sock, IP_PKTINFO, IPV6_RECVPKTINFO, on);
}

OSStatus SocketSetNotSentLowWatermark(SocketRef sock, int size) {
  return size < 0 ? kRangeErr : SetOption(sock, IPPROTO_TCP, TCP_NOTSENT_LOWAT, size);
}

OSStatus SocketJoinMulticast(SocketRef sock, SockAddrView group, const std::string& interfaceName,
                             uint32_t interfaceIndex) {
  SocketLeaveMulticast(sock, group, interfaceName, interfaceIndex);
  return ChangeMembership(sock, group, InterfaceIndex(interfaceName, interfaceIndex), true);
}

OSStatus SocketLeaveMulticast(SocketRef sock, SockAddrView group, const std::string& interfaceName,
                              uint32_t interfaceIndex) {
  return ChangeMembership(sock, group, InterfaceIndex(interfaceName, interfaceIndex), false);
}

OSStatus SocketSetMulticastInterface(SocketRef sock, const std::string& interfaceName,
                                     uint32_t interfaceIndex) {
  const int index = InterfaceIndex(interfaceName, interfaceIndex);
  if (SocketGetFamily(sock) == AF_INET6) return SetOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_IF, index);
  return SetOption(sock, IPPROTO_IP, IP_MULTICAST_IF, ip_mreqn{.imr_ifindex = index});
}

OSStatus SocketSetMulticastLoop(SocketRef sock, bool on) {
  return SetIPOption(sock, IP_MULTICAST_LOOP, IPV6_MULTICAST_LOOP, on);
}
OSStatus SocketSetMulticastTTL(SocketRef sock, int ttl) {
  return SetIPOption(sock, IP_MULTICAST_TTL, IPV6_MULTICAST_HOPS, ttl);
}

}  // namespace airplay
