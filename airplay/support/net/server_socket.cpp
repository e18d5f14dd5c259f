/*
 * Opens server sockets for IP and UNIX-domain addresses and accepts connections on them.
 * ServerSocketOpen and ServerSocketOpenUnix build the socket in a local descriptor and move it to
 * the caller as the last step, so an error on the way closes it and leaves the caller's descriptor
 * alone. ServerSocketPairOpen runs the IP version twice on one port. SocketAccept is SocketAccept2
 * with a check that the peer has an IP address.
 */
#include "airplay/support/net/server_socket.h"

#include "airplay/support/net/net_log.h"
#include "airplay/support/net/socket_io.h"

namespace airplay {
namespace {

OSStatus CreateSocket(int family, int type, int protocol, int receiveBufferSize, orvik::UniqueFd& sock) {
  sock.reset(socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
  if (!sock) return ErrnoStatus();
  // The result is ignored: a refused buffer size does not stop the socket from opening.
  SocketSetBufferSize(sock.get(), SO_RCVBUF, receiveBufferSize);
  return kNoErr;
}

OSStatus Bind(SocketRef sock, SockAddrView address) {
  return bind(sock, address.get(), SockAddrGetSize(address)) == 0 ? kNoErr : ErrnoStatus();
}

// Takes the address by value, so the caller can try again with another port. For streams,
// SO_REUSEADDR lets a restarted server bind while old connections on the port are still in
// TIME_WAIT.
OSStatus BindPort(SocketRef sock, int type, sockaddr_ip address, int port) {
  // With SO_REUSEPORT the kernel may hand out a "free" port that another of our sockets already has.
  AP_RETURN_IF_ERROR(type == SOCK_DGRAM ? SocketSetOption(sock, SOL_SOCKET, SO_REUSEPORT, port != 0)
                                        : SocketSetOption(sock, SOL_SOCKET, SO_REUSEADDR, 1));
  SockAddrSetPort(address, port);
  return Bind(sock, address);
}

OSStatus ListenIfStream(SocketRef sock, int type) {
  // Tries a shorter backlog if 128 is refused. Other socket types succeed without listening.
  return type != SOCK_STREAM || listen(sock, 128) == 0 || listen(sock, 5) == 0 ? kNoErr : ErrnoStatus();
}

}  // namespace

OSStatus ServerSocketOpen(int family, int type, int protocol, int port, int* boundPort, int receiveBufferSize,
                          orvik::UniqueFd& sock) {
  orvik::UniqueFd opened;
  AP_RETURN_IF_ERROR(CreateSocket(family, type, protocol, receiveBufferSize, opened));
  if (family != AF_INET && family != AF_INET6) return kUnsupportedErr;
  // Keeps the IPv6 socket off IPv4 traffic; otherwise it would clash with an IPv4 socket on the
  // same port, as ServerSocketPairOpen needs.
  if (family == AF_INET6) AP_RETURN_IF_ERROR(SocketSetOption(opened.get(), IPPROTO_IPV6, IPV6_V6ONLY, 1));

  // Starts zeroed, so with just the family set it is the wildcard address.
  sockaddr_ip address;
  address.sa.sa_family = family;
  OSStatus status = BindPort(opened.get(), type, address, std::abs(port));
  // With port -7000, the first try binds 7000, and if that fails this one lets the kernel choose.
  // With port 7000 the first error stands.
  if (status != kNoErr && port < 0) status = BindPort(opened.get(), type, address, 0);
  AP_RETURN_IF_ERROR(status);
  AP_RETURN_IF_ERROR(ListenIfStream(opened.get(), type));

  socklen_t size = sizeof address;
  // Reads the address back, since after binding port 0 only the kernel knows the port.
  if (getsockname(opened.get(), &address.sa, &size) != 0) return ErrnoStatus();
  if (boundPort) *boundPort = SockAddrGetPort(address);
  sock = std::move(opened);
  return kNoErr;
}

OSStatus ServerSocketPairOpen(int type, int protocol, int port, int* boundPort, int receiveBufferSize,
                              orvik::UniqueFd& sockV4, orvik::UniqueFd& sockV6) {
  sockV4.reset();
  sockV6.reset();
  // Writes the bound port back into `port`, so IPv6 asks for exactly the one IPv4 got. If -7000
  // ends up on 49200, the next call gets 49200, with no fallback. If IPv4 fails, `port` is
  // unchanged and IPv6 starts from the original request.
  const OSStatus statusV4 = ServerSocketOpen(AF_INET, type, protocol, port, &port, receiveBufferSize, sockV4);
  ServerSocketOpen(AF_INET6, type, protocol, port, &port, receiveBufferSize, sockV6);
  if (!sockV4 && !sockV6) return statusV4;
  if (boundPort) *boundPort = port;
  return kNoErr;
}

OSStatus ServerSocketOpenUnix(std::string_view path, int type, int receiveBufferSize, orvik::UniqueFd& sock) {
  sockaddr_any address;
  AP_RETURN_IF_ERROR(SockAddrInitUnix(address, path));
  orvik::UniqueFd opened;
  AP_RETURN_IF_ERROR(CreateSocket(AF_UNIX, type, 0, receiveBufferSize, opened));
  AP_RETURN_IF_ERROR(Bind(opened.get(), address));
  AP_RETURN_IF_ERROR(ListenIfStream(opened.get(), type));
  sock = std::move(opened);
  return kNoErr;
}

OSStatus SocketAccept2(SocketRef listener, int seconds, orvik::UniqueFd& sock, sockaddr_any* peer) {
  if (listener < 0) return kParamErr;
  // Another process may take the connection between the poll and the accept; a blocking accept
  // would then wait past the deadline. The listener stays non-blocking afterwards.
  AP_RETURN_IF_ERROR(SocketSetNonBlocking(listener, true));
  // Computed once, so retries share the time limit rather than restart it.
  const uint64_t deadline = DeadlineAfterSeconds(seconds);
  do {
    AP_RETURN_IF_ERROR(SocketWait(listener, POLLIN, deadline));
    sockaddr_any address;
    socklen_t size = sizeof address;
    orvik::UniqueFd accepted(accept4(listener, &address.sa, &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (accepted) {
      // Nagle's algorithm belongs to TCP, so UNIX-domain connections skip this.
      if (address.sa.sa_family != AF_UNIX) SocketSetNoDelay(accepted.get());
      if (peer) *peer = address;
      sock = std::move(accepted);
      return kNoErr;
    }
    // Another listener took the connection, or its peer gave up on it. Anything else, such as a listener that
    // was shut down or a process out of descriptors, leaves the listener readable, and trying again would
    // spin.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR)
      return ErrnoStatus();
  } while (UpTicks() < deadline);
  return kTimeoutErr;
}

OSStatus SocketAccept(SocketRef listener, int seconds, orvik::UniqueFd& sock, sockaddr_ip* peer) {
  sockaddr_any address;
  AP_RETURN_IF_ERROR(SocketAccept2(listener, seconds, sock, &address));
  if (address.sa.sa_family != AF_INET && address.sa.sa_family != AF_INET6) {
    AP_LOG(gLogCategory_NetSocket, kLogLevelWarning,
           "Called SocketAccept on nonIP socket. Use SocketAccept2.\n");
    return kParamErr;
  }
  if (peer) SockAddrCopy(address, *peer);
  return kNoErr;
}

}  // namespace airplay
