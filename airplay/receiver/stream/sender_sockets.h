#pragma once

#include <chrono>

#include "airplay/support/net/datagram.h"
#include "airplay/support/net/socket_options.h"
#include "utility/unique_fd.h"

// A session's sockets. They are on free ports that anybody could find, so they listen only to the host
// that holds the session's control connection.

namespace airplay {

inline constexpr std::chrono::milliseconds kSenderAcceptRest{100};

class SenderDatagramSocket {
 public:
  // `receiveBufferSize` is as for SocketSetBufferSize.
  OSStatus Open(const sockaddr_ip& sender, int receiveBufferSize, SocketQoS qos);
  void Close();

  // Names the sender's port, which Send needs, and has arrivals timestamped.
  void ConnectTo(int remotePort);

  // EWOULDBLOCK also for a datagram from another host.
  OSStatus Receive(MutableByteView buffer, ReceivedDatagram& datagram) const;
  OSStatus Send(ByteView packet) const;

  bool IsOpen() const { return static_cast<bool>(sock_); }
  SocketRef fd() const { return sock_.get(); }
  int port() const { return port_; }

 private:
  orvik::UniqueFd sock_;
  sockaddr_ip sender_;
  int port_ = 0;
  bool connected_ = false;
};

class SenderListener {
 public:
  OSStatus Open(const sockaddr_ip& sender, int receiveBufferSize);

  // Takes a waiting connection. If that is the sender's, the listener has done its work and closes; another
  // host's is closed, and that is kWouldBlockErr as when none waits. A failed accept, out of descriptors for
  // one, leaves the connection waiting and the listener readable: try again after kSenderAcceptRest.
  OSStatus AcceptSender(orvik::UniqueFd& connection, sockaddr_ip* peer = nullptr);
  void Close() { sock_.reset(); }

  bool IsOpen() const { return static_cast<bool>(sock_); }
  SocketRef fd() const { return sock_.get(); }
  int port() const { return port_; }

 private:
  orvik::UniqueFd sock_;
  sockaddr_ip sender_;
  int port_ = 0;
};

}  // namespace airplay
