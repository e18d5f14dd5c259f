#pragma once

#include <functional>

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/log/log.h"
#include "airplay/support/net/socket_options.h"
#include "utility/unique_fd.h"

namespace airplay {

// Makes a TCP connection to the first of several candidates that answers. A destination lists them, separated
// by 0x1E: addresses, host names, service names ("name._type._tcp.local.") or URLs, with optional
// "%interface" and ":port".
class AsyncConnection;
using AsyncConnectionRef = std::shared_ptr<AsyncConnection>;

extern LogCategory gLogCategory_AsyncConnection;

using AsyncConnectionFlags = uint32_t;
constexpr AsyncConnectionFlags kAsyncConnectionFlag_P2P = 0x1;
constexpr AsyncConnectionFlags kAsyncConnectionFlag_SuppressUnusable = 0x2;  // No effect with Avahi.
constexpr AsyncConnectionFlags kAsyncConnectionFlag_BoundInterface = 0x8;
constexpr AsyncConnectionFlags kAsyncConnectionFlag_NonLinkLocal = 0x80;

enum AsyncConnectionPhase {
  kAsyncConnectionPhase_QueryingSRV = 1,
  kAsyncConnectionPhase_DNSResolving = 2,
  kAsyncConnectionPhase_Connecting = 3,
  kAsyncConnectionPhase_Connected = 4,
};

// How far a candidate has come: its name while it is looked up, then its address and what each step took.
struct AsyncConnectedInfo {
  std::string destination;
  sockaddr_ip addr;
  double reachabilitySecs = 0;
  double srvSecs = 0;
  double dnsResolveSecs = 0;
  double connectSecs = 0;
  double totalSecs = 0;
};

using AsyncConnectionProgressFunc =
    std::function<void(AsyncConnectionPhase phase, const AsyncConnectedInfo& info)>;
using AsyncConnectionHandlerFunc = std::function<void(orvik::UniqueFd sock, OSStatus error)>;

// What to connect to, and whom to tell. Both functions run on `handlerQueue`, the handler exactly once.
struct AsyncConnectionParams {
  std::string destination;
  int defaultPort = 0;  // If negative, its magnitude overrides any port of the destination.
  AsyncConnectionFlags flags = 0;
  uint64_t timeoutNanos = 0;  // 0 or kUpTicksForever for none.
  int socketSendBufferSize = kSocketBufferSize_DontSet;
  int socketRecvBufferSize = kSocketBufferSize_DontSet;
  AsyncConnectionProgressFunc progressFunc;
  AsyncConnectionHandlerFunc handlerFunc;
  SerialQueueRef handlerQueue;
  LogCategory* logCategory = nullptr;
  uint64_t ipv6DelayNanos = 0;
};

OSStatus AsyncConnection_ConnectEx(AsyncConnectionRef& connection, AsyncConnectionParams params);

// The same with the default log category and no IPv6 delay.
OSStatus AsyncConnection_Connect(AsyncConnectionRef& connection, AsyncConnectionParams params);

// The handler, unless it has run, gets kCanceledErr.
void AsyncConnection_Release(AsyncConnectionRef connection);

// These block, and supply their own handler and queue. `shouldCancel` is asked every 250 ms.
OSStatus AsyncConnection_ConnectSyncEx(AsyncConnectionParams params,
                                       const std::function<bool()>& shouldCancel, orvik::UniqueFd& sock);
OSStatus AsyncConnection_ConnectSync(AsyncConnectionParams params, orvik::UniqueFd& sock);

}  // namespace airplay
