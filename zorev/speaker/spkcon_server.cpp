/*
 * Listens on a Unix socket and exchanges texts with the connected controller. `start` opens the
 * listener, then starts the sender worker and the control thread, which polls the stop event, the
 * current connection and the listener. An accepted connection is stored in connection_, and the
 * texts read from it go to the delegate on the same thread. `sendPacket` queues a text, and the
 * worker looks up the connection when it comes to write. `stop` signals the event and joins; the
 * control thread itself shuts the connection down, ends the worker and reports the close.
 */
#include "zorev/speaker/spkcon_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zorev/common/log.h"

namespace quarn {
namespace {

constexpr int kListenBacklog = 5;
// How long accepting rests when the process is out of descriptors or memory: the controller waits in the
// listen queue, and polling the listener meanwhile would only spin.
constexpr std::chrono::milliseconds kAcceptPause{100};

bool outOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::string describeFailure(int fd, int error = errno) {
  return fmt::format("fd={} errorno={} error={}", fd, error, std::strerror(error));
}

}  // namespace

SpkconServer::~SpkconServer() {
  if (control_thread_.joinable()) stop();
}

bool SpkconServer::start(const std::string& path) {
  QUARN_LOG_INFO("SpkconServer start");
  bool ret = false;
  // started_ is set before the socket is made and is not cleared here, so a start that fails in
  // createSocket uses the object up too.
  if (started_ || getConnectionState() != ConnectionState::DISCONNECTED) {
    QUARN_LOG_ERROR("already connected state:{}", static_cast<int>(getConnectionState()));
  } else {
    started_ = true;
    updateConnectionState(ConnectionState::CONNECTING);
    ret = createSocket(path);
  }
  if (ret) {
    // The worker runs before the control thread does, which may accept at once and whose delegate
    // may send from onOpen.
    sender_.Start("spkcon-send");
    sender_.Post([] { QUARN_LOG_INFO("packetSenderThread start"); });
    control_thread_ = std::thread([this] { socketControlThread(); });
  }
  QUARN_LOG_INFO("SpkconServer start ret:{}", ret);
  return ret;
}

bool SpkconServer::stop() {
  QUARN_LOG_INFO("SpkconServer stop");
  if (const auto state = getConnectionState(); state == ConnectionState::DISCONNECTING) {
    QUARN_LOG_DEBUG("connection state:{}", static_cast<int>(state));
    return false;
  }
  updateConnectionState(ConnectionState::DISCONNECTING);
  stop_event_.Signal();
  if (control_thread_.joinable()) control_thread_.join();
  // The listener is closed after the join, as the control thread polls its descriptor until then.
  listener_.reset();
  return true;
}

bool SpkconServer::createSocket(const std::string& path) {
  const auto address = unixSocketAddress(path);
  if (!QUARN_ASSERT_AS(address, "sizeof(sa.sun_path) >= unix_socket_path_.size() + 1")) return false;
  // Non-blocking, because a controller that poll reported may be gone before accept4 runs; the
  // call then fails with EAGAIN and does not hold up the control thread.
  listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_) {
    QUARN_LOG_ERROR("socket create error.");
    return false;
  }
  QUARN_LOG_DEBUG("socket create success. fd={}", listener_.get());

  unlink(path.c_str());
  if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    QUARN_LOG_ERROR("socket bind error. {}", describeFailure(listener_.get()));
    return false;
  }
  if (listen(listener_.get(), kListenBacklog) != 0) {
    QUARN_LOG_ERROR("socket listen error. {}", describeFailure(listener_.get()));
    return false;
  }
  return true;
}

void SpkconServer::socketControlThread() {
  QUARN_LOG_INFO("socketControlThread start.");
  QUARN_LOG_DEBUG("wait connect.");
  while (true) {
    if (accept_resumes_ && std::chrono::steady_clock::now() >= *accept_resumes_) accept_resumes_.reset();
    // connection_ outlives a close by the peer, so the state decides whether it is polled; at the
    // end of its stream it would be readable in every round and the loop would spin.
    const auto client = isConnected() ? connection() : nullptr;
    // poll skips a negative descriptor and gives it no events, so the three entries keep their
    // places.
    pollfd watched[] = {{.fd = stop_event_.fd(), .events = POLLIN},
                        {.fd = client ? client->fd() : -1, .events = POLLIN},
                        {.fd = accept_resumes_ ? -1 : listener_.get(), .events = POLLIN}};
    const auto& [stopping, readable, connecting] = watched;
    // An event during the rest starts a new wait of full length: after one at 60 ms, the next poll
    // may run to 160 ms before accepting resumes.
    const int timeout = accept_resumes_ ? static_cast<int>(kAcceptPause.count()) : -1;
    if (TEMP_FAILURE_RETRY(poll(watched, std::size(watched), timeout)) < 0) {
      QUARN_LOG_CRITICAL("wait event error. {}", describeFailure(listener_.get()));
      continue;
    }
    if (stopping.revents != 0) break;
    // The old connection is read before a new one replaces it, so if the peer has closed it, the
    // delegate gets that onClose ahead of the next onOpen. Tested against zero because hang-ups
    // and errors are reported unasked.
    if (readable.revents != 0) readSocketPacket();
    if (connecting.revents == 0) continue;
    acceptSocket();
  }

  // The shutdown comes before the worker's stop, which could otherwise wait on a write that the
  // controller does not read. The delegate hears of the close last, when the worker has been
  // stopped.
  replaceConnection(nullptr);
  sender_.Stop();
  QUARN_LOG_INFO("packetSenderThread end");
  onClose(Reason::STOP_REQUESTED);
  QUARN_LOG_INFO("socketControlThread end.");
}

SpkconServer::Reason SpkconServer::acceptSocket() {
  orvik::UniqueFd socket(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  // Saved before the logging below can change it.
  const int error = errno;
  if (!socket) {
    // Out of descriptors, every poll finds the controller still waiting.
    if (const auto held_back = accept_failures_.Take()) {
      QUARN_LOG_INFO("client_sockfd_:{}", socket.get());
      QUARN_LOG_ERROR("accept error. {}", describeFailure(listener_.get(), error));
      QUARN_LOG_ERROR("acceptSocket error. reason={}{}", static_cast<int>(Reason::ACCEPT_FAILED),
                      *held_back ? fmt::format(" ({} more since the last report)", *held_back) : "");
    }
    if (outOfResources(error)) accept_resumes_ = std::chrono::steady_clock::now() + kAcceptPause;
    return Reason::ACCEPT_FAILED;
  }
  QUARN_LOG_INFO("client_sockfd_:{}", socket.get());
  QUARN_LOG_DEBUG("connected");
  // The connection and the state are both in place before onOpen, because sendPacket checks both
  // and the delegate may send at once.
  replaceConnection(std::make_shared<SpkconConnection>(std::move(socket)));
  updateConnectionState(ConnectionState::CONNECTED);
  if (const auto delegate = delegate_.lock()) delegate->onOpen();
  return Reason::NONE;
}

void SpkconServer::readSocketPacket() {
  const auto client = connection();
  const auto result = client->readSocketPacket();
  if (result.count == 0) {
    QUARN_LOG_ERROR("recv error. socket disconnected");
    onClose(Reason::PEER_CLOSED);
  } else if (result.count < 0) {
    // A reset is reported once; the next receive finds the end of the stream.
    QUARN_LOG_ERROR("recv error. client {}", describeFailure(client->fd(), result.error));
  } else if (const auto delegate = delegate_.lock()) {
    for (const std::string& text : result.texts) delegate->onReceivePacket(text);
  }
}

void SpkconServer::onClose(Reason reason) {
  QUARN_LOG_DEBUG("onClose start reason:{}", static_cast<int>(reason));
  updateConnectionState(ConnectionState::DISCONNECTED);
  if (const auto delegate = delegate_.lock()) delegate->onClose(reason);
}

bool SpkconServer::sendPacket(const std::string& json) {
  if (!connection()) {
    QUARN_LOG_WARN("not connected.");
    return false;
  }
  if (json.empty()) {
    QUARN_LOG_WARN("no data.");
    return false;
  }
  if (const auto state = getConnectionState(); state != ConnectionState::CONNECTED) {
    QUARN_LOG_ERROR("no connection. state:{}", static_cast<int>(state));
    return false;
  }
  // The worker copies the pointer and writes without the mutex, so that replaceConnection can take
  // the mutex and shut the connection down under a blocked write.
  sender_.Post([this, json] {
    if (const auto client = connection()) client->writeSocketPacket(json);
  });
  return true;
}

std::shared_ptr<SpkconConnection> SpkconServer::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

void SpkconServer::replaceConnection(std::shared_ptr<SpkconConnection> connection) {
  std::lock_guard lock(mutex_);
  if (connection_) {
    connection_->shutdown();
  } else {
    QUARN_LOG_DEBUG("already close.");
  }
  connection_ = std::move(connection);
}

SpkconServer::ConnectionState SpkconServer::getConnectionState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SpkconServer::updateConnectionState(ConnectionState state) {
  std::lock_guard lock(mutex_);
  if (state == state_) {
    QUARN_LOG_WARN("same state:{}", static_cast<int>(state));
    return;
  }
  QUARN_LOG_INFO("updateConnectionState:{}->{}", static_cast<int>(state_), static_cast<int>(state));
  state_ = state;
}

}  // namespace quarn
