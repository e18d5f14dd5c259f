#pragma once

#include <memory>

#include "airplay/support/net/socket_io.h"

namespace airplay {

// How a connection's bytes cross its non-blocking socket. Used on the connection's queue only.
class NetTransportDelegate {
 public:
  virtual ~NetTransportDelegate() = default;

  virtual OSStatus Initialize(SocketRef sock) = 0;

  // Succeeds with at least one byte, or gives EWOULDBLOCK or an error.
  virtual OSStatus Read(MutableByteView buffer, size_t& length) = 0;

  // Takes what it can off `vectors`; succeeds once everything is in the socket.
  virtual OSStatus WriteV(IOVectors& vectors) = 0;

  // Whether Read has bytes that the socket's readiness does not show.
  virtual bool HasBufferedInput() const { return false; }

  // Whether bytes of the peer's next message have come and wait inside the transport, a frame that is only
  // begun included: the peer is then in the middle of a message.
  virtual bool HasPartialInput() const { return HasBufferedInput(); }
};
using NetTransportRef = std::unique_ptr<NetTransportDelegate>;

// Plain reads and writes.
class SocketTransport : public NetTransportDelegate {
 public:
  OSStatus Initialize(SocketRef sock) override {
    sock_ = sock;
    return kNoErr;
  }
  OSStatus Read(MutableByteView buffer, size_t& length) override {
    return SocketTransportRead(buffer, length, sock_);
  }
  OSStatus WriteV(IOVectors& vectors) override { return SocketTransportWriteV(vectors, sock_); }

 private:
  SocketRef sock_ = -1;
};

}  // namespace airplay
