/*
 * Answers PCM requests on a listening Unix socket from one streaming thread. Init binds the
 * listener, Start creates the stop event and Accept launches the thread, in that order, since each
 * step checks for what the one before it left. The thread takes a connection, then repeatedly
 * reads a request, has the derived class fill the answer and sends it. Its waits on sockets also
 * watch the stop event, which is how Stop ends it from the owner's thread.
 */
#include "utility/socket_source_server.h"

#include <poll.h>
#include <sys/socket.h>

#include "utility/expect.h"
#include "utility/thread.h"
#include "utility/unix_socket.h"

namespace orvik {
namespace {

constexpr int kBacklog = 4;

bool WouldBlock(ssize_t result) { return result < 0 && (errno == EAGAIN || errno == EINTR); }

}  // namespace

bool SocketSourceServer::IsServable(const PCMRequest& request) {
  const uint32_t bits = request.bits_per_sample;
  return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && request.answer_size() <= kMaxAnswerSize;
}

SocketSourceServer::~SocketSourceServer() { Stop(); }

bool SocketSourceServer::Init(const std::string& client_name) {
  const auto path = UnixUriPath(uri_);
  if (!OVK_EXPECT(path.has_value()) || !OVK_EXPECT(!listener_)) return false;
  UniqueFd listener = BindUnix(*path, SOCK_STREAM | SOCK_NONBLOCK);
  if (!OVK_EXPECT(listener && listen(listener.get(), kBacklog) == 0) || !OVK_EXPECT(Initialise()))
    return false;
  // Set only once everything has succeeded, since Term takes a listener as the sign that there is
  // something to undo.
  listener_ = std::move(listener);
  thread_name_ = "pcm-" + client_name;
  return true;
}

void SocketSourceServer::Start() {
  if (OVK_EXPECT(listener_ && !stop_)) stop_.emplace();
}

void SocketSourceServer::Accept() {
  if (OVK_EXPECT(stop_ && !thread_.joinable())) thread_ = std::thread([this] { AcceptUntilStopped(); });
}

void SocketSourceServer::Stop() {
  if (thread_.joinable()) {
    stop_->Signal();
    thread_.join();
  }
  // Reset only after the join, because the thread polls this event until it ends. Start can then
  // arm the server anew.
  stop_.reset();
}

void SocketSourceServer::Term() {
  if (!listener_) return;
  Stop();
  listener_.reset();
  if (const std::string path(*UnixUriPath(uri_)); !IsAbstractSocketPath(path)) unlink(path.c_str());
  Terminate();
}

void SocketSourceServer::AcceptUntilStopped() {
  SetThreadName(thread_name_.c_str());
  NiceThread(StreamingThreadNiceInc);
  while (stop_->WaitFor(listener_.get(), POLLIN)) {
    const UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection) {
      // Out of descriptors, the listener would stay readable and this thread spin at raised priority.
      if (!OVK_EXPECT(errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)) return;
      continue;
    }
    StartGeneratingBuffers();
    // A stop, a hang-up or a bad request ends this loop and with it the connection. After a stop
    // the outer wait returns false as well, so the thread finishes.
    while (ServeRequest(connection.get())) {
    }
    StopGeneratingBuffers();
  }
}

bool SocketSourceServer::ServeRequest(int connection) {
  DataMessagePayload payload;
  if (!Receive(connection, payload.pcm_request())) return false;
  DataMessagePCMRequest request(payload);
  if (!OVK_EXPECT(request.FromPayload()) || !OVK_EXPECT(IsServable(request.message))) return false;

  const auto size = static_cast<size_t>(request.message.answer_size());
  if (answer_.size() < size) answer_.resize(size);
  // An earlier request may have left the buffer larger, so the view cuts it to this answer's size.
  const MutableByteView answer(answer_.data(), size);
  ObtainData(request, answer);
  PushBuffer(answer);
  const bool sent = Send(connection, answer);
  // Called whether or not the send succeeded, so that the data obtained is released before the
  // connection is given up.
  ReleaseData();
  return sent;
}

bool SocketSourceServer::Receive(int connection, MutableByteView bytes) const {
  while (!bytes.empty()) {
    if (!stop_->WaitFor(connection, POLLIN)) return false;
    const ssize_t count = recv(connection, bytes.data(), bytes.size(), 0);
    if (WouldBlock(count)) continue;
    if (count <= 0) return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

bool SocketSourceServer::Send(int connection, ByteView bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE, which by default ends
    // the process.
    const ssize_t count = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count >= 0) {
      bytes = bytes.subspan(count);
    } else if (!WouldBlock(count) || !stop_->WaitFor(connection, POLLOUT)) {
      return false;
    }
  }
  return true;
}

}  // namespace orvik
