#pragma once

#include "airplay/support/net/socket_options.h"
#include "utility/unique_fd.h"

namespace airplay {

// Opens a non-blocking socket on every address of `family`; a stream socket also listens.
// Port 0 takes any free port; a negative one takes -port if it is free, else any.
OSStatus ServerSocketOpen(int family, int type, int protocol, int port, int* boundPort, int receiveBufferSize,
                          orvik::UniqueFd& sock);

// IPv4 and IPv6 on one port. Succeeds if either opens.
OSStatus ServerSocketPairOpen(int type, int protocol, int port, int* boundPort, int receiveBufferSize,
                              orvik::UniqueFd& sockV4, orvik::UniqueFd& sockV6);

OSStatus ServerSocketOpenUnix(std::string_view path, int type, int receiveBufferSize, orvik::UniqueFd& sock);

// Waits `seconds` (for ever if negative) for a connection, and makes it non-blocking.
OSStatus SocketAccept(SocketRef listener, int seconds, orvik::UniqueFd& sock, sockaddr_ip* peer = nullptr);
OSStatus SocketAccept2(SocketRef listener, int seconds, orvik::UniqueFd& sock, sockaddr_any* peer = nullptr);

}  // namespace airplay
