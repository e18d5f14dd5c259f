/*
 * Opens sockets on ports the system picks and takes traffic only from the sender's address, which
 * Open stores for the later checks. The datagram socket compares addresses after reading and can
 * be connected once the sender's port is known. The listener compares them after accepting and
 * closes itself when the sender is in.
 */
#include "airplay/receiver/stream/sender_sockets.h"

#include "airplay/receiver/log_categories.h"
#include "airplay/support/net/server_socket.h"
#include "utility/once_per_interval.h"

namespace airplay {
namespace {

constexpr int kAnyPort = 0;

}  // namespace

OSStatus SenderDatagramSocket::Open(const sockaddr_ip& sender, int receiveBufferSize, SocketQoS qos) {
  sender_ = sender;
  AP_RETURN_IF_ERROR(ServerSocketOpen(sender.sa.sa_family, SOCK_DGRAM, IPPROTO_UDP, kAnyPort, &port_,
                                      receiveBufferSize, sock_));
  // An error here leaves the socket open until Close.
  return SocketSetQoS(fd(), qos);
}

// Also clears the port and the connected flag, so a reopened socket starts out unconnected.
void SenderDatagramSocket::Close() { *this = {}; }

void SenderDatagramSocket::ConnectTo(int remotePort) {
  SocketSetPacketTimestamps(fd(), true);
  SockAddrSetPort(sender_, remotePort);
  // If connecting fails, Send falls back to sendto, with the port just stored in sender_.
  connected_ = connect(fd(), &sender_.sa, SockAddrGetSize(sender_)) == 0;
}

OSStatus SenderDatagramSocket::Receive(MutableByteView buffer, ReceivedDatagram& datagram) const {
  AP_RETURN_IF_ERROR(SocketRecvFrom(fd(), buffer, datagram));
  // Another host's datagram has been read by now, so it is dropped, not left waiting.
  return SockAddrCompareAddr(datagram.sender, sender_) == 0 ? kNoErr : EWOULDBLOCK;
}

OSStatus SenderDatagramSocket::Send(ByteView packet) const {
  const ssize_t sent =
      connected_ ? send(fd(), packet.data(), packet.size(), 0)
                 : sendto(fd(), packet.data(), packet.size(), 0, &sender_.sa, SockAddrGetSize(sender_));
  return sent < 0 ? ErrnoStatus() : kNoErr;
}

OSStatus SenderListener::Open(const sockaddr_ip& sender, int receiveBufferSize) {
  sender_ = sender;
  return ServerSocketOpen(sender.sa.sa_family, SOCK_STREAM, IPPROTO_TCP, kAnyPort, &port_, receiveBufferSize,
                          sock_);
}

OSStatus SenderListener::AcceptSender(orvik::UniqueFd& connection, sockaddr_ip* peer) {
  orvik::UniqueFd accepted;
  sockaddr_ip address;
  const OSStatus err = SocketAccept(fd(), 0, accepted, &address);
  if (err == kTimeoutErr) return kWouldBlockErr;
  if (err) {
    // Every session's listeners share it: a host can make this happen as often as it likes.
    static orvik::OncePerInterval complaints;
    if (const auto heldBack = complaints.Take()) {
      AP_LOG(gCoreLog, kLogLevelWarning,
             "### Accepting the sender's connection failed: %#m (%llu more unlogged)\n", err,
             static_cast<unsigned long long>(*heldBack));
    }
    return err;
  }
  // Returning destroys accepted, which closes the other host's connection while the listener stays
  // open.
  if (SockAddrCompareAddr(address, sender_) != 0) return kWouldBlockErr;
  if (peer) *peer = address;
  // Only the descriptor goes; port() keeps its value.
  Close();
  connection = std::move(accepted);
  return kNoErr;
}

}  // namespace airplay
