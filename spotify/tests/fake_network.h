#pragma once

#include <deque>
#include <string>
#include <vector>

#include "spotify/core/posix_address.h"
#include "spotify/core/sp_platform.h"
#include "utility/bytes.h"

namespace orvik::spotify {

// A socket layer in memory, on which every host exists and every connect succeeds at once.
class FakeNetwork {
 public:
  // A connection to a listening socket that has not been accepted yet.
  struct Waiting {
    std::string sent;  // Before the accept.
    SpSocketAddress from{.address = {198, 51, 100, 1}};
  };

  // A socket of the client's, as the test sees it. It stays in `sockets` after it has been closed.
  struct Socket {
    SpSocketHandle handle;
    kSpSocketKind kind = kSpSocketStream;
    std::string peer;  // "host:port" once connected.
    uint16_t bound_port = 0;
    uint64_t opened_ms = 0;
    uint64_t closed_ms = 0;
    bool open = true;
    bool accepted = false;
    bool peer_closed = false;
    Bytes incoming;
    Bytes outgoing;
    std::vector<std::pair<uint64_t, Bytes>> datagrams;  // Sent, with their times.
    std::vector<std::string> datagrams_to;              // Where each of them went, as "host:port".
    std::deque<std::pair<SpSocketAddress, Bytes>> incoming_datagrams;  // With their senders.
    SpNativeAddress last_sender;
    std::deque<Waiting> backlog;
  };

  static SpSocketHALCallbacks SocketHooks();
  static SpDnsHALCallbacks DnsHook();

  // All that were connected, oldest first.
  std::vector<Socket*> Connections();
  // The open one that is bound to the port.
  Socket& BoundTo(uint16_t port);

  uint64_t now_ms = 1;
  bool out_of_descriptors = false;  // Then every accept fails, and is counted.
  int failed_accepts = 0;
  std::deque<Socket> sockets;
  SpSocketAddress local_address{.address = {192, 0, 2, 1}};
  SpNativeAddress converted_address;  // The last one that the client asked for.

 private:
  Socket& Open(kSpSocketKind kind, SpSocketHandle** out);

  std::string looked_up_;
};

}  // namespace orvik::spotify
