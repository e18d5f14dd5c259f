#pragma once

#include "airplay/support/base/bytes.h"
#include "airplay/support/net/socket_options.h"
#include "utility/unique_fd.h"

namespace airplay {

// What is known of a received datagram.
struct ReceivedDatagram {
  size_t length = 0;
  sockaddr_ip sender;
  socklen_t senderLength = 0;
  uint64_t arrivalTicks = 0;    // The kernel's time of arrival after SocketSetPacketTimestamps, else now.
  uint32_t interfaceIndex = 0;  // After SocketSetPacketReceiveInterface.
};

OSStatus SocketRecvFrom(SocketRef sock, MutableByteView buffer, ReceivedDatagram& datagram,
                        std::string* interfaceName = nullptr);
uint64_t SocketGetPacketUpTicks(msghdr& message);

// Discards datagrams for about `timeoutMs`.
OSStatus DrainUDPSocket(SocketRef sock, int timeoutMs, int* count = nullptr);

// A socket that one thread polls and any other sends to, to wake it.
OSStatus OpenSelfConnectedLoopbackSocket(orvik::UniqueFd& sock);
OSStatus SendSelfConnectedLoopbackMessage(SocketRef sock, ByteView message);

}  // namespace airplay
