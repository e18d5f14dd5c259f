/*
 * Provides blocking TCP calls that can be canceled while they wait. A NetSocket holds a pipe next
 * to its native socket: NetSocket_Cancel writes a byte to it, and NetSocket_Wait polls both, so a
 * cancel ends the wait at once. Connecting, reading and writing first try without blocking and
 * wait only if they must. A cancel lasts until NetSocket_Reset empties the pipe and clears the
 * flag. Since `seconds` applies afresh to each wait, it limits a stall and not the whole
 * operation.
 */
#include "airplay/support/net/net_socket.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "airplay/support/net/resolver.h"
#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

OSStatus CheckUsable(const NetSocket& socket) {
  return socket.canceled ? kCanceledErr : socket.nativeSock ? kNoErr : kNotPreparedErr;
}

OSStatus ConnectAddress(NetSocket& netSocket, const sockaddr_ip& address, int seconds,
                        const NetSocket_SetOptionsCallBack& setOptions) {
  orvik::UniqueFd sock(socket(address.sa.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!sock) return ErrnoStatus();
  // Runs before connect because some options, such as the interface to bind to, must be set by
  // then.
  if (setOptions) setOptions(netSocket, sock.get());
  if (connect(sock.get(), &address.sa, SockAddrGetSize(address)) != 0) {
    if (errno != EINPROGRESS) return ErrnoStatus();
    AP_RETURN_IF_ERROR(NetSocket_Wait(netSocket, sock.get(), kNetSocketWaitType_Connect, seconds));
    // The end of the wait shows only that the attempt is over; the pending error tells whether it
    // succeeded.
    AP_RETURN_IF_ERROR(SocketGetPendingError(sock.get()));
  }
  SocketSetNoDelay(sock.get());
  // Stored only on success, so a failed attempt closes its own descriptor and leaves the NetSocket
  // free for the next address.
  netSocket.nativeSock = std::move(sock);
  return kNoErr;
}

// The addresses, with their port, that one entry of a host list stands for.
std::vector<sockaddr_ip> AddressesOf(std::string_view entry, int defaultPort, bool forcePort) {
  // With a default of 7000, a missing port gives 7000, 554 stays 554 unless the default is forced,
  // and 70000 gives 0, which drops a host name below.
  const auto choosePort = [&](uint64_t given) {
    return forcePort || given == 0 ? defaultPort : given > UINT16_MAX ? 0 : static_cast<int>(given);
  };
  // Literals are tried first, because the split at ':' below would cut an IPv6 address apart.
  if (sockaddr_ip literal; StringToSockAddr(entry, literal) == kNoErr) {
    SockAddrSetPort(literal, choosePort(SockAddrGetPort(literal)));
    return {literal};
  }
  const std::string name(TakeField(entry, ':'));
  const int port = choosePort(TakeNumber(entry).value_or(0));
  if (port <= 0) return {};
  auto addresses = ResolveHostName(name);
  for (sockaddr_ip& address : addresses) SockAddrSetPort(address, port);
  return addresses;
}

// Ends the sending side, then discards input until the peer closes too, which is why
// kConnectionErr counts as success here. The deadline is checked between reads, so a peer that
// keeps sending can't hold the call forever.
OSStatus DrainUntilClosed(NetSocket& socket, int seconds) {
  AP_RETURN_IF_ERROR(CheckUsable(socket));
  if (seconds < 0) return kParamErr;
  if (shutdown(socket.nativeSock.get(), SHUT_WR) != 0) return ErrnoStatus();
  const uint64_t deadline = DeadlineAfterSeconds(seconds);
  std::array<uint8_t, 32> discarded;
  do {
    if (const OSStatus status = NetSocket_ReadInternal(socket, 1, discarded, nullptr, 0, seconds))
      return status == kConnectionErr ? kNoErr : status;
  } while (UpTicks() <= deadline);
  return kTimeoutErr;
}

}  // namespace

OSStatus NetSocket_Create(NetSocketRef& socket) {
  int ends[2];
  // Nonblocking, so that NetSocket_Reset can read an empty pipe without hanging.
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return ErrnoStatus();
  socket = std::make_unique<NetSocket>();
  socket->recvCancel.reset(ends[0]);
  socket->sendCancel.reset(ends[1]);
  socket->readFunc = NetSocket_ReadInternal;
  socket->writeFunc = NetSocket_WriteInternal;
  socket->writeVFunc = NetSocket_WriteVInternal;
  return kNoErr;
}

OSStatus NetSocket_CreateWithNative(NetSocketRef& socket, orvik::UniqueFd sock) {
  if (!sock) return kParamErr;
  AP_RETURN_IF_ERROR(NetSocket_Create(socket));
  socket->nativeSock = std::move(sock);
  return kNoErr;
}

// Leaves the caller's reference null, so a second call gets kBadReferenceErr.
OSStatus NetSocket_Delete(NetSocketRef& socket) {
  return std::exchange(socket, nullptr) ? kNoErr : kBadReferenceErr;
}
SocketRef NetSocket_GetNative(const NetSocket* socket) { return socket ? socket->nativeSock.get() : -1; }

OSStatus NetSocket_Cancel(NetSocket& socket) {
  // Only the call that sets the flag writes. The byte stays in the pipe until a reset, so later
  // waits would see it as well.
  return socket.canceled.exchange(true) || write(socket.sendCancel.get(), "c", 1) == 1 ? kNoErr
                                                                                       : ErrnoStatus();
}

OSStatus NetSocket_Reset(NetSocket& socket) {
  // A cancel writes one byte, once.
  uint8_t discarded[16];
  // EAGAIN just means that there was no cancel to clear.
  if (read(socket.recvCancel.get(), discarded, sizeof discarded) < 0 && errno != EAGAIN) return ErrnoStatus();
  socket.canceled = false;
  return kNoErr;
}

OSStatus NetSocket_Wait(NetSocket& socket, SocketRef sock, NetSocketWaitType type, int seconds) {
  // Indexed by the value of `type`, so the order must match the enum.
  constexpr short kEvents[] = {POLLIN, POLLOUT, POLLIN | POLLOUT};
  if (socket.canceled) return kCanceledErr;
  if (sock < 0) return kNotPreparedErr;
  if (static_cast<size_t>(type) >= std::size(kEvents)) return kParamErr;
  pollfd descriptors[] = {{socket.recvCancel.get(), POLLIN, 0}, {sock, kEvents[type], 0}};
  AP_RETURN_IF_ERROR(PollUntil(descriptors, DeadlineAfterSeconds(seconds)));
  // A cancel wins even if the socket became ready at the same time.
  return descriptors[0].revents != 0 ? kCanceledErr : kNoErr;
}

OSStatus NetSocket_TCPConnect(NetSocket& socket, std::string_view hostList, int defaultPort, int seconds) {
  return NetSocket_TCPConnectEx(socket, 0, hostList, defaultPort, seconds, {});
}

// Tries the addresses in order until one connects. A cancel or an overlong entry ends the search;
// other failures move on to the next address and are finally reported as kConnectionErr. The time
// limit is per address: two silent ones at 5 seconds take about 10.
OSStatus NetSocket_TCPConnectEx(NetSocket& socket, uint32_t flags, std::string_view hostList, int defaultPort,
                                int seconds, const NetSocket_SetOptionsCallBack& setOptions) {
  constexpr size_t kMaxEntryLength = 271;
  if (socket.canceled) return kCanceledErr;
  if (socket.nativeSock) return kAlreadyInUseErr;
  while (!hostList.empty()) {
    const std::string_view entry = TakeField(hostList, ',');
    if (entry.size() > kMaxEntryLength) return kSizeErr;
    for (const sockaddr_ip& address : AddressesOf(entry, defaultPort, flags & kNetSocketConnect_ForcePort)) {
      const OSStatus status = ConnectAddress(socket, address, seconds, setOptions);
      if (status == kNoErr || status == kCanceledErr) return status;
    }
  }
  return kConnectionErr;
}

OSStatus TCPConnect(std::string_view hostList, int defaultPort, int seconds, orvik::UniqueFd& sock) {
  NetSocketRef socket;
  AP_RETURN_IF_ERROR(NetSocket_Create(socket));
  AP_RETURN_IF_ERROR(NetSocket_TCPConnect(*socket, hostList, defaultPort, seconds));
  // Only the descriptor outlives this call, and it is still nonblocking.
  sock = std::move(socket->nativeSock);
  return kNoErr;
}

OSStatus NetSocket_Disconnect(NetSocket& socket, int seconds) {
  const OSStatus status = DrainUntilClosed(socket, seconds);
  socket.nativeSock.reset();
  // Bytes left from this connection must not show up in the next one.
  socket.leftover.clear();
  return status;
}

// Returns once at least `minSize` bytes are there, but takes more if they are waiting. With
// minSize 4, a buffer of 10, 3 leftover bytes and 2 from the socket, it returns 5. `*size` is also
// right on failure, when it counts the bytes read before the error.
OSStatus NetSocket_ReadInternal(NetSocket& socket, size_t minSize, MutableByteView buffer, size_t* size,
                                int flags, int seconds) {
  size_t unwanted = 0;
  size_t& total = size ? *size : unwanted;
  total = 0;
  AP_RETURN_IF_ERROR(CheckUsable(socket));
  total = std::min(socket.leftover.size(), buffer.size());
  std::copy_n(socket.leftover.begin(), total, buffer.begin());
  socket.leftover.erase(socket.leftover.begin(), socket.leftover.begin() + total);

  const SocketRef sock = socket.nativeSock.get();
  while (total < buffer.size()) {
    const ssize_t count =
        TEMP_FAILURE_RETRY(recv(sock, &buffer[total], buffer.size() - total, flags | MSG_DONTWAIT));
    if (count > 0) {
      total += count;
      continue;
    }
    if (count < 0 && errno != EAGAIN) return ErrnoStatus();
    // Checked before the close is reported: if the peer closed after enough bytes, this call
    // succeeds and the next one finds the close.
    if (total >= minSize) break;
    AP_RETURN_IF_ERROR(count == 0 ? kConnectionErr
                                  : NetSocket_Wait(socket, sock, kNetSocketWaitType_Read, seconds));
  }
  return kNoErr;
}

OSStatus NetSocket_WriteInternal(NetSocket& socket, ByteView bytes, int seconds) {
  iovec vector = MakeIOVec(bytes);
  // NetSocket_WriteVInternal rejects input without bytes, so an empty write is settled here and
  // succeeds on a usable socket.
  return bytes.empty() ? CheckUsable(socket) : NetSocket_WriteVInternal(socket, {&vector, 1}, seconds);
}

OSStatus NetSocket_WriteVInternal(NetSocket& socket, IOVectors vectors, int seconds) {
  AP_RETURN_IF_ERROR(CheckUsable(socket));
  if (std::ranges::all_of(vectors, [](const iovec& vector) { return vector.iov_len == 0; })) return kParamErr;
  for (;;) {
    // A retry passes the same `vectors`, counting on SocketWriteData to have taken off what was
    // already sent.
    if (const OSStatus status = SocketWriteData(socket.nativeSock.get(), vectors); status != EWOULDBLOCK)
      return status;
    AP_RETURN_IF_ERROR(NetSocket_Wait(socket, socket.nativeSock.get(), kNetSocketWaitType_Write, seconds));
  }
}

// Goes through writeFunc, so a replacement for it sees the data of each vector in turn. An error
// stops the loop with earlier vectors already written.
OSStatus NetSocket_WriteVSlow(NetSocket& socket, IOVectors vectors, int seconds) {
  for (const iovec& vector : vectors)
    AP_RETURN_IF_ERROR(
        socket.writeFunc(socket, {static_cast<const uint8_t*>(vector.iov_base), vector.iov_len}, seconds));
  return kNoErr;
}

}  // namespace airplay
