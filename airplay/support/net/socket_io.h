#pragma once

#include <poll.h>
#include <sys/uio.h>

#include <span>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/ticks.h"
#include "airplay/support/net/socket_options.h"
#include "utility/unique_fd.h"

namespace airplay {

// Stream input and output on non-blocking sockets. EWOULDBLOCK means "call again when the socket is ready",
// and kConnectionErr that the peer has closed. No write raises SIGPIPE.

// The vectors that are still to be written. Writers advance both the span and its elements.
using IOVectors = std::span<iovec>;

inline iovec MakeIOVec(ByteView bytes) { return {const_cast<uint8_t*>(bytes.data()), bytes.size()}; }

// Now plus `seconds` in up-ticks; for ever if negative.
uint64_t DeadlineAfterSeconds(int seconds);

// poll() that carries on after a signal. kTimeoutErr when nothing is ready by the deadline (in up-ticks).
OSStatus PollUntil(std::span<pollfd> descriptors, uint64_t deadline);
OSStatus SocketWait(SocketRef sock, short events, uint64_t deadline);

OSStatus SocketConnect(SocketRef sock, SockAddrView address, int seconds);
OSStatus UNIXConnect(std::string_view path, int seconds, orvik::UniqueFd& sock);

// Reads once towards filling `buffer` from `offset` on; 0 when it is full.
OSStatus SocketReadData(SocketRef sock, MutableByteView buffer, size_t& offset);
OSStatus SocketWriteData(SocketRef sock, IOVectors& vectors);

// Takes `written` bytes off the front; 0 when nothing is left.
OSStatus UpdateIOVec(IOVectors& vectors, size_t written);

// One read of whatever is there, and one write.
OSStatus SocketTransportRead(MutableByteView buffer, size_t& length, SocketRef sock);
OSStatus SocketTransportWriteV(IOVectors& vectors, SocketRef sock);

// Ends our side, discards input until the peer ends its own or the time is up, and closes.
OSStatus SocketCloseGracefully(orvik::UniqueFd sock, int seconds);

}  // namespace airplay
