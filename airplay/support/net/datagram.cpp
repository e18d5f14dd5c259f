/*
 * Receives datagrams together with what the kernel reports beside them, drains UDP sockets and
 * sets up a loopback socket that sends to itself. SocketRecvFrom makes one recvmsg call, then
 * SocketGetPacketUpTicks and InterfaceOf search the control messages of that result through
 * FindControlMessage. The kernel adds those messages only if the matching socket options were set
 * first; without them the arrival time falls back to now and the interface index to 0.
 */
#include "airplay/support/net/datagram.h"

#include <net/if.h>

#include <cstring>
#include <optional>

#include "airplay/support/net/socket_io.h"

namespace airplay {
namespace {

template <typename Payload>
std::optional<Payload> FindControlMessage(msghdr& message, int level, int type) {
  for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control)) {
    // A control message too short for the payload counts as no match, so the copy below can't read
    // past its end.
    if (control->cmsg_level != level || control->cmsg_type != type ||
        control->cmsg_len < CMSG_LEN(sizeof(Payload)))
      continue;
    Payload payload;
    std::memcpy(&payload, CMSG_DATA(control), sizeof payload);
    return payload;
  }
  return std::nullopt;
}

uint32_t InterfaceOf(msghdr& message) {
  if (const auto info = FindControlMessage<in_pktinfo>(message, IPPROTO_IP, IP_PKTINFO))
    return info->ipi_ifindex;
  if (const auto info = FindControlMessage<in6_pktinfo>(message, IPPROTO_IPV6, IPV6_PKTINFO))
    return info->ipi6_ifindex;
  return 0;
}

uint64_t TicksOf(const timeval& time) {
  return SecondsToUpTicks(time.tv_sec) + MicrosecondsToUpTicks(time.tv_usec);
}

}  // namespace

uint64_t SocketGetPacketUpTicks(msghdr& message) {
  const auto arrival = FindControlMessage<timeval>(message, SOL_SOCKET, SO_TIMESTAMP);
  if (!arrival) return UpTicks();
  timeval now{};
  gettimeofday(&now, nullptr);
  // The stamp is wall-clock time, so only its age is used: a packet stamped at 100.000 s and read
  // at 100.005 s gets the current ticks less 5 ms.
  return UpTicks() + TicksOf(*arrival) - TicksOf(now);
}

OSStatus SocketRecvFrom(SocketRef sock, MutableByteView buffer, ReceivedDatagram& datagram,
                        std::string* interfaceName) {
  iovec vector = MakeIOVec(buffer);
  alignas(cmsghdr) uint8_t control[256];
  msghdr message{&datagram.sender, sizeof datagram.sender, &vector, 1, control, sizeof control};
  const ssize_t length = TEMP_FAILURE_RETRY(recvmsg(sock, &message, 0));
  if (length < 0) return ErrnoStatus();

  datagram.length = length;
  datagram.senderLength = message.msg_namelen;
  datagram.arrivalTicks = SocketGetPacketUpTicks(message);
  datagram.interfaceIndex = InterfaceOf(message);
  // No interface has index 0, so without packet info the name comes out empty.
  if (char name[IF_NAMESIZE]; interfaceName)
    *interfaceName = if_indextoname(datagram.interfaceIndex, name) ? name : "";
  return kNoErr;
}

OSStatus DrainUDPSocket(SocketRef sock, int timeoutMs, int* count) {
  const uint64_t timeout = MillisecondsToUpTicks(timeoutMs);
  const uint64_t deadline = UpTicks() + timeout;
  if (count) *count = 0;
  do {
    // Silence for one whole timeout is the normal, successful end; the deadline stops the loop
    // when datagrams keep coming.
    if (const OSStatus status = SocketWait(sock, POLLIN, UpTicks() + timeout))
      return status == kTimeoutErr ? kNoErr : status;
    // A datagram longer than this is still consumed whole, as recv drops the part that doesn't
    // fit.
    uint8_t discarded[32];
    if (TEMP_FAILURE_RETRY(recv(sock, discarded, sizeof discarded, 0)) < 0) return ErrnoStatus();
    if (count) ++*count;
  } while (UpTicks() < deadline);
  return kNoErr;
}

OSStatus OpenSelfConnectedLoopbackSocket(orvik::UniqueFd& sock) {
  orvik::UniqueFd opened(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_ip address;
  address.v4 = {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address.v4;
  // Binding to port 0 lets the kernel pick a port, so getsockname must read it back before the
  // socket can connect to itself.
  if (!opened || bind(opened.get(), &address.sa, size) != 0 ||
      getsockname(opened.get(), &address.sa, &size) != 0 || connect(opened.get(), &address.sa, size) != 0) {
    return ErrnoStatus();
  }
  sock = std::move(opened);
  return kNoErr;
}

OSStatus SendSelfConnectedLoopbackMessage(SocketRef sock, ByteView message) {
  return TEMP_FAILURE_RETRY(send(sock, message.data(), message.size(), 0)) == std::ssize(message)
             ? kNoErr
             : ErrnoStatus();
}

}  // namespace airplay
