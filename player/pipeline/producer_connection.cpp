#include "player/pipeline/producer_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "utility/expect.h"
#include "utility/unix_socket.h"

namespace orvik {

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
  if (!OVK_EXPECT(num_sent == std::ssize(bytes))) return Result::kBroken;

  outstanding_bytes_ = answer.size();
  return ReceiveOutstanding(answer);
}

// What does not fit the buffer overwrites it from the start.
ProducerConnection::Result ProducerConnection::ReceiveOutstanding(MutableByteView buffer) {
  size_t offset = 0;
  while (outstanding_bytes_ > 0) {
    if (!interruption_->WaitFor(socket_.get(), POLLIN)) return Result::kInterrupted;
    const size_t wanted = std::min(outstanding_bytes_, buffer.size() - offset);
    const ssize_t num_received = recv(socket_.get(), buffer.data() + offset, wanted, 0);
    if (num_received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (!OVK_EXPECT(num_received > 0)) return Result::kBroken;
    outstanding_bytes_ -= num_received;
    offset = (offset + num_received) % buffer.size();
  }
  return Result::kDone;
}

}  // namespace orvik
