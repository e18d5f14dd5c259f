/*
 * Waits on, connects, reads, writes and closes sockets. Limits in seconds become an absolute
 * deadline once, and the waits count down to it. SocketReadData and SocketWriteData make one
 * transfer per call and answer EWOULDBLOCK while work remains; progress is kept in the caller's
 * offset or vectors, so the caller waits and calls again with the same arguments.
 */
#include "airplay/support/net/socket_io.h"

#include <algorithm>
#include <span>

namespace airplay {

uint64_t DeadlineAfterSeconds(int seconds) {
  return seconds < 0 ? kUpTicksForever : UpTicks() + SecondsToUpTicks(seconds);
}

OSStatus PollUntil(std::span<pollfd> descriptors, uint64_t deadline) {
  // The retry macro evaluates the whole call again after EINTR, so the timeout is recomputed and
  // signals cannot stretch the wait.
  const int ready =
      TEMP_FAILURE_RETRY(poll(descriptors.data(), descriptors.size(), UpTicksToPollTimeout(deadline)));
  if (ready <= 0) return ready == 0 ? kTimeoutErr : ErrnoStatus();
  // poll counts a descriptor that is not open as ready, so it has to be picked out here. POLLERR
  // and POLLHUP pass as ready, and the caller's next socket call meets the error.
  const bool closed = std::ranges::any_of(
      descriptors, [](const pollfd& descriptor) { return descriptor.revents & POLLNVAL; });
  return closed ? OSStatus{EBADF} : kNoErr;
}

OSStatus SocketWait(SocketRef sock, short events, uint64_t deadline) {
  pollfd descriptor{sock, events, 0};
  return PollUntil({&descriptor, 1}, deadline);
}

OSStatus SocketConnect(SocketRef sock, SockAddrView address, int seconds) {
  AP_RETURN_IF_ERROR(SocketSetNonBlocking(sock, true));
  if (connect(sock, address.get(), SockAddrGetSize(address)) == 0) return kNoErr;
  if (errno != EINPROGRESS) return ErrnoStatus();
  AP_RETURN_IF_ERROR(SocketWait(sock, POLLIN | POLLOUT, DeadlineAfterSeconds(seconds)));
  // Readiness only means that the attempt has ended; whether it succeeded is in the socket's
  // pending error.
  AP_RETURN_IF_ERROR(SocketGetPendingError(sock));
  SocketSetNoDelay(sock);
  return kNoErr;
}

OSStatus UNIXConnect(std::string_view path, int seconds, orvik::UniqueFd& sock) {
  sockaddr_any address;
  AP_RETURN_IF_ERROR(SockAddrInitUnix(address, path));
  orvik::UniqueFd opened(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  AP_RETURN_IF_ERROR(opened ? SocketConnect(opened.get(), address, seconds) : ErrnoStatus());
  sock = std::move(opened);
  return kNoErr;
}

// End of stream is reported as kConnectionErr. An empty buffer would look the same, as read
// returns 0 for it too.
OSStatus SocketTransportRead(MutableByteView buffer, size_t& length, SocketRef sock) {
  const ssize_t count = TEMP_FAILURE_RETRY(read(sock, buffer.data(), buffer.size()));
  length = std::max<ssize_t>(count, 0);
  if (count < 0) return ErrnoStatus();
  return count == 0 ? kConnectionErr : kNoErr;
}

OSStatus SocketTransportWriteV(IOVectors& vectors, SocketRef sock) { return SocketWriteData(sock, vectors); }

// With a 100-byte buffer and 60 bytes waiting, the first call moves `offset` to 60 and answers
// EWOULDBLOCK; the next asks for the other 40. A full buffer returns before reading, so it is not
// mistaken for end of stream.
OSStatus SocketReadData(SocketRef sock, MutableByteView buffer, size_t& offset) {
  if (offset >= buffer.size()) return offset == buffer.size() ? kNoErr : kNoSpaceErr;
  size_t length = 0;
  AP_RETURN_IF_ERROR(SocketTransportRead(buffer.subspan(offset), length, sock));
  offset += length;
  return offset == buffer.size() ? kNoErr : OSStatus{EWOULDBLOCK};
}

OSStatus SocketWriteData(SocketRef sock, IOVectors& vectors) {
  if (vectors.empty()) return kNoErr;
  const msghdr message{.msg_iov = vectors.data(), .msg_iovlen = vectors.size()};
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
  // could end the process.
  const ssize_t count = TEMP_FAILURE_RETRY(sendmsg(sock, &message, MSG_NOSIGNAL));
  return count < 0 ? ErrnoStatus() : UpdateIOVec(vectors, count);
}

// Edits the caller's iovec entries in place. With lengths 10 and 20 and 15 bytes written, the
// first is used up, the second moves on by 5 to length 15, and `vectors` then starts at the
// second. Entries of length zero are skipped.
OSStatus UpdateIOVec(IOVectors& vectors, size_t written) {
  for (IOVectors rest = vectors; !rest.empty(); rest = rest.subspan(1)) {
    iovec& vector = rest.front();
    const size_t taken = std::min(written, vector.iov_len);
    vector = {static_cast<uint8_t*>(vector.iov_base) + taken, vector.iov_len - taken};
    written -= taken;
    if (vector.iov_len > 0) {
      vectors = rest;
      return EWOULDBLOCK;
    }
  }
  return kNoErr;
}

// Owns the socket, so every return closes it. After ending its own side it discards input until
// the peer closes, which arrives as kConnectionErr and counts as success. A peer that keeps
// sending cannot extend the deadline.
OSStatus SocketCloseGracefully(orvik::UniqueFd sock, int seconds) {
  const uint64_t deadline = DeadlineAfterSeconds(seconds);
  if (shutdown(sock.get(), SHUT_WR) != 0) return ErrnoStatus();
  std::array<uint8_t, 32> discarded;
  do {
    AP_RETURN_IF_ERROR(SocketWait(sock.get(), POLLIN, deadline));
    size_t length = 0;
    const OSStatus status = SocketTransportRead(discarded, length, sock.get());
    if (status != kNoErr && status != EWOULDBLOCK) return status == kConnectionErr ? kNoErr : status;
  } while (UpTicks() < deadline);
  return kTimeoutErr;
}

}  // namespace airplay
