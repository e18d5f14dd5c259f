#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "airplay/support/net/socket_io.h"

namespace airplay {

// A TCP socket with blocking calls that another thread can cancel. Apart from NetSocket_Cancel, one thread
// uses it. Times are in seconds; negative means no limit.
struct NetSocket {
  orvik::UniqueFd nativeSock;
  std::atomic<bool> canceled = false;
  orvik::UniqueFd sendCancel;  // A pipe that stays readable once cancelled.
  orvik::UniqueFd recvCancel;
  Bytes leftover;  // Read from the socket but not yet consumed.

  // The I/O operations; replaceable, and at first the ..._Internal functions below.
  std::function<OSStatus(NetSocket&, size_t minSize, MutableByteView buffer, size_t* size, int flags,
                         int seconds)>
      readFunc;
  std::function<OSStatus(NetSocket&, ByteView bytes, int seconds)> writeFunc;
  std::function<OSStatus(NetSocket&, IOVectors vectors, int seconds)> writeVFunc;
};
using NetSocketRef = std::unique_ptr<NetSocket>;

enum NetSocketWaitType { kNetSocketWaitType_Read, kNetSocketWaitType_Write, kNetSocketWaitType_Connect };

OSStatus NetSocket_Create(NetSocketRef& socket);
OSStatus NetSocket_CreateWithNative(NetSocketRef& socket, orvik::UniqueFd sock);
OSStatus NetSocket_Delete(NetSocketRef& socket);
SocketRef NetSocket_GetNative(const NetSocket* socket);

// Makes the current and every later call answer kCanceledErr, until NetSocket_Reset.
OSStatus NetSocket_Cancel(NetSocket& socket);
OSStatus NetSocket_Reset(NetSocket& socket);

OSStatus NetSocket_Wait(NetSocket& socket, SocketRef sock, NetSocketWaitType type, int seconds);

constexpr uint32_t kNetSocketConnect_ForcePort = 0x1;
using NetSocket_SetOptionsCallBack = std::function<void(NetSocket&, SocketRef)>;

// Tries each entry of "host,10.0.0.5:3689,[fe80::1%eth0]" in turn.
OSStatus NetSocket_TCPConnect(NetSocket& socket, std::string_view hostList, int defaultPort, int seconds);
OSStatus NetSocket_TCPConnectEx(NetSocket& socket, uint32_t flags, std::string_view hostList, int defaultPort,
                                int seconds, const NetSocket_SetOptionsCallBack& setOptions);

// The same for a plain socket.
OSStatus TCPConnect(std::string_view hostList, int defaultPort, int seconds, orvik::UniqueFd& sock);

// Waits for the peer to close its side. The socket is closed whatever the result.
OSStatus NetSocket_Disconnect(NetSocket& socket, int seconds);

// Waits for `minSize` bytes, then takes what else is there. `size` is written on failure too.
OSStatus NetSocket_ReadInternal(NetSocket& socket, size_t minSize, MutableByteView buffer, size_t* size,
                                int flags, int seconds);
OSStatus NetSocket_WriteInternal(NetSocket& socket, ByteView bytes, int seconds);
OSStatus NetSocket_WriteVInternal(NetSocket& socket, IOVectors vectors, int seconds);
OSStatus NetSocket_WriteVSlow(NetSocket& socket, IOVectors vectors, int seconds);

}  // namespace airplay
