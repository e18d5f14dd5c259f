#include "player/pipeline/producer_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "utility/expect.h"
#include "utility/unix_socket.h"

namespace orvik {
namespace {

// What send and recv say of a stream socket whose peer has closed it; ECONNRESET if something that this end
// sent was still unread.
bool IsClosedByPeer(ssize_t result) {
  return result == 0 || (result < 0 && (errno == EPIPE || errno == ECONNRESET));
}

}  // namespace

bool ProducerConnection::Connect(std::string_view path) {
  // A blocking connect would wait for a frozen source whose backlog is full.
  socket_ = ConnectUnix(path, SOCK_STREAM | SOCK_NONBLOCK);
  return IsConnected();
}

ProducerConnection::Result ProducerConnection::Fetch(const PCMRequest& request, MutableByteView answer) {
  if (answer.empty()) return Result::kDone;
  // The rest of an interrupted answer is still to come, and is not wanted any more.
  if (const Result result = ReceiveOutstanding(answer); result != Result::kDone) return result;
  if (!interruption_->WaitFor(socket_.get(), POLLOUT)) return Result::kInterrupted;

  DataMessagePayload payload;
  DataMessagePCMRequest(payload, request).ToPayload();
  const auto bytes = payload.pcm_request();
  const ssize_t num_sent = send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (num_sent < 0 && IsClosedByPeer(num_sent)) return Result::kEnded;
  if (!OVK_EXPECT(num_sent == std::ssize(bytes))) return Result::kBroken;

  answer_bytes_ = outstanding_bytes_ = answer.size();
  return ReceiveOutstanding(answer);
}

bool ProducerConnection::IsClosedBySource() const {
  pollfd peer{.fd = socket_.get(), .events = POLLRDHUP};
  return poll(&peer, 1, 0) == 1 && (peer.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// What does not fit the buffer overwrites it from the start.
ProducerConnection::Result ProducerConnection::ReceiveOutstanding(MutableByteView buffer) {
  size_t offset = 0;
  while (outstanding_bytes_ > 0) {
    if (!interruption_->WaitFor(socket_.get(), POLLIN)) return Result::kInterrupted;
    const size_t wanted = std::min(outstanding_bytes_, buffer.size() - offset);
    const ssize_t num_received = recv(socket_.get(), buffer.data() + offset, wanted, 0);
    if (num_received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Only an answer cut short is a fault.
    if (outstanding_bytes_ == answer_bytes_ && IsClosedByPeer(num_received)) return Result::kEnded;
    if (!OVK_EXPECT(num_received > 0)) return Result::kBroken;
    outstanding_bytes_ -= num_received;
    offset = (offset + num_received) % buffer.size();
  }
  return Result::kDone;
}

}  // namespace orvik
