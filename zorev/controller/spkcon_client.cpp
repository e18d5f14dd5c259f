/*
 * Runs one connection at a time on a control thread, which connects, reads until the stream ends
 * and then tells the delegate. connection_ is both the way to write and the sign of being
 * connected: it is set once the workers run and cleared before they stop, so work still queued
 * sees the end and does nothing.
 */
#include "zorev/controller/spkcon_client.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "utility/unix_socket.h"
#include "zorev/common/sleep.h"

namespace quarn {
namespace {

constexpr int kConnectAttempts = 30;
constexpr std::chrono::milliseconds kConnectPause{100};

// The errors of socket() rather than of connect(): waiting for the server would not help.
bool isOutOfSockets(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

bool SpkconClient::start(const std::string& path) {
  if (!unixSocketAddress(path)) return false;
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(running_, true)) return false;
  }
  // The previous thread clears running_ before its last delegate call, so it may still be busy. It
  // must finish before path_, which it reads without a lock, changes.
  if (control_thread_.joinable()) control_thread_.join();
  if (!path.empty()) path_ = path;
  control_thread_ = std::jthread([this](const std::stop_token& stop) { socketControlThread(stop); });
  return true;
}

bool SpkconClient::stop() {
  // Read first, because ending the connection clears it.
  const bool was_connected = isConnected();
  if (control_thread_.joinable()) {
    control_thread_.request_stop();
    control_thread_.join();
  }
  return was_connected;
}

bool SpkconClient::sendPacket(const std::string& json) {
  std::lock_guard lock(mutex_);
  if (!connection_) return false;
  // Posting under the lock ensures that the sender has not been stopped, since serve must take the
  // same lock to clear connection_ first.
  sender_.Post([this, connection = connection_, json] {
    if (isConnected()) connection->writeSocketPacket(json);
  });
  return true;
}

void SpkconClient::socketControlThread(const std::stop_token& stop) {
  Reason reason = Reason::kConnectionFailed;
  if (const auto connection = connectWithRetries(stop)) reason = serve(connection, stop);
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  if (reason == Reason::kConnectionFailed) {
    delegate_.onOpen(reason);
  } else {
    delegate_.onClose(reason);
  }
}

std::shared_ptr<SpkconConnection> SpkconClient::connectWithRetries(const std::stop_token& stop) const {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    // A blocking connect would wait without limit for a server whose backlog is full.
    orvik::UniqueFd socket = orvik::ConnectUnix(path_, SOCK_STREAM | SOCK_NONBLOCK);
    // Clears the non-blocking flag again, as the reading loop relies on reads that wait.
    if (socket && fcntl(socket.get(), F_SETFL, 0) == 0)
      return std::make_shared<SpkconConnection>(std::move(socket));
    // errno is tested before the sleep can change it. A stop during the pause also ends in
    // nullptr, and so in kConnectionFailed.
    if (isOutOfSockets(errno) || !sleepUnlessStopped(kConnectPause, stop)) break;
  }
  return nullptr;
}

Reason SpkconClient::serve(const std::shared_ptr<SpkconConnection>& connection, const std::stop_token& stop) {
  // Wakes a read that is waiting for data; if the stop has already been requested, it runs
  // immediately.
  const std::stop_callback end_reading(stop, [&] { connection->shutdown(); });
  sender_.Start("spkcon-send");
  receiver_.Start("spkcon-receive");
  setConnection(connection);
  delegate_.onOpen(Reason::kConnected);

  SpkconConnection::ReadResult result;
  while ((result = connection->readSocketPacket()).count > 0) {
    for (std::string& text : result.texts) {
      receiver_.Post([this, text = std::move(text)] {
        if (isConnected()) delegate_.onReceivePacket(text);
      });
    }
  }

  setConnection(nullptr);
  // Frees a sender held up in a write, so that sender_.Stop can finish.
  connection->shutdown();
  sender_.Stop();
  receiver_.Stop();
  return result.count == 0 ? Reason::kConnectionClosed : Reason::kReceiveError;
}

void SpkconClient::setConnection(std::shared_ptr<SpkconConnection> connection) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(connection);
}

bool SpkconClient::isConnected() const {
  std::lock_guard lock(mutex_);
  return connection_ != nullptr;
}

}  // namespace quarn
