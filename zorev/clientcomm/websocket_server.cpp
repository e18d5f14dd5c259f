/*
 * Keeps the list of open connections, which sends, pings, closes and the monitor thread all work
 * on under one mutex. A connection enters it in `onOpen` under a fresh id and leaves through
 * `closeSocket`, `onClose` or a sweep, whichever finds it first; the others then find nothing and
 * do nothing. Sends to several apps copy the ids first and look each one up again.
 */
#include "zorev/clientcomm/websocket_server.h"

#include <algorithm>
#include <random>

#include "zorev/common/log.h"

namespace quarn {

void WebsocketServer::sendPacket(SocketId id, const std::string& text) {
  std::lock_guard lock(mutex_);
  const auto socket = find(id);
  if (socket == sockets_.end()) return;
  QUARN_LOG_DEBUG("{}: send", id);
  sendText(socket->hdl, text);
}

void WebsocketServer::sendPacketToAll(const std::string& text, const std::vector<SocketId>& exceptions) {
  for (const SocketId id : getSendSocketIdList(exceptions)) sendPacket(id, text);
}

void WebsocketServer::sendPacketToAny(const std::string& text, const std::vector<SocketId>& exceptions) {
  const auto ids = getSendSocketIdList(exceptions);
  // The id was copied under an earlier lock: if that connection has gone since, nothing is sent
  // and no other is tried.
  if (!ids.empty()) sendPacket(ids.front(), text);
}

void WebsocketServer::closeSocket(SocketId id) {
  std::lock_guard lock(mutex_);
  const auto socket = find(id);
  if (socket == sockets_.end()) return;
  closeConnection(socket->hdl);
  // With the entry gone, the endpoint's later `onClose` finds nothing, so the delegate is not told
  // of this close.
  sockets_.erase(socket);
}

std::string WebsocketServer::dump() const {
  std::lock_guard lock(mutex_);
  if (sockets_.empty()) return kNoClientText;
  std::string text;
  int number = 0;
  for (const Socket& socket : sockets_) {
    text += fmt::format("{}: {}, {}\n", ++number, socket.id, socket.peer_address);
  }
  return text;
}

void WebsocketServer::onOpen(const Handle& hdl, std::string peer_address) {
  const SocketId id = generateId();
  if (const auto delegate = delegate_.lock()) {
    QUARN_LOG_INFO("{}: open", id);
    // Called without the lock and before the connection is listed, so a send to this id from here
    // would find nothing.
    delegate->onOpen(id);
  }
  std::lock_guard lock(mutex_);
  sockets_.push_back({hdl, id, std::move(peer_address)});
  monitor_condition_.notify_one();
}

void WebsocketServer::onReceivePacket(const Handle& hdl, const std::string& text) {
  const auto delegate = delegate_.lock();
  std::lock_guard lock(mutex_);
  const auto socket = find(hdl);
  if (delegate && socket != sockets_.end()) delegate->onReceivePacket(socket->id, text);
}

void WebsocketServer::onPing(const Handle& hdl) {
  std::lock_guard lock(mutex_);
  const auto socket = find(hdl);
  if (socket != sockets_.end()) socket->ping_timeout_count = 0;
}

void WebsocketServer::onClose(const Handle& hdl) {
  std::unique_lock lock(mutex_);
  const auto socket = find(hdl);
  if (socket == sockets_.end()) return;
  const SocketId id = socket->id;
  sockets_.erase(socket);
  // Released before the delegate is called, so that it may call the server, whose methods take
  // this same non-recursive mutex.
  lock.unlock();

  if (const auto delegate = delegate_.lock()) {
    QUARN_LOG_INFO("{}: close", id);
    delegate->onClose(id);
  }
}

std::optional<SocketId> WebsocketServer::idOf(const Handle& hdl) {
  std::lock_guard lock(mutex_);
  const auto socket = find(hdl);
  if (socket == sockets_.end()) return std::nullopt;
  return socket->id;
}

void WebsocketServer::startMonitorThread() {
  monitor_thread_ = std::thread([this] { keepAliveMonitorThread(); });
}

void WebsocketServer::stopMonitorThread() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the monitor cannot miss the wake-up between testing the flag and
    // going to sleep.
    stop_monitor_ = true;
  }
  monitor_condition_.notify_all();
  if (monitor_thread_.joinable()) monitor_thread_.join();
}

void WebsocketServer::keepAliveMonitorThread() {
  std::unique_lock lock(mutex_);
  while (true) {
    monitor_condition_.wait(lock, [this] { return stop_monitor_ || !sockets_.empty(); });
    if (stop_monitor_) return;
    // `sweep` locks the mutex itself and would deadlock if it were still held here.
    lock.unlock();
    sweep();
    lock.lock();
    // Tests only for stopping, so a connection that opens meanwhile does not bring the next sweep
    // forward.
    monitor_condition_.wait_for(lock, kPingInterval, [this] { return stop_monitor_; });
  }
}

void WebsocketServer::sweep() {
  std::lock_guard lock(mutex_);
  for (auto socket = sockets_.begin(); socket != sockets_.end();) {
    // Seven sweeps without a ping raise the count from 0 to 7, and the next one closes: at 5 s a
    // sweep, some 35 to 40 s after the last ping.
    if (socket->ping_timeout_count <= kPingTimeoutLimit) {
      ++socket->ping_timeout_count;
      ++socket;
      continue;
    }
    closeConnection(socket->hdl);
    QUARN_LOG_INFO("socket[{}] is closed because of ping timeout.", socket->id);
    socket = sockets_.erase(socket);
  }
}

SocketId WebsocketServer::generateId() {
  std::random_device random;
  std::lock_guard lock(mutex_);
  while (true) {
    const SocketId id = random();
    // The id is not reserved: the lock is dropped before `onOpen` lists it, so uniqueness relies
    // on connections being opened from one thread.
    if (id != kControllerSocketId && find(id) == sockets_.end()) return id;
  }
}

std::vector<SocketId> WebsocketServer::getSendSocketIdList(const std::vector<SocketId>& exceptions) const {
  std::lock_guard lock(mutex_);
  std::vector<SocketId> ids;
  for (const Socket& socket : sockets_) {
    if (std::ranges::count(exceptions, socket.id) == 0) ids.push_back(socket.id);
  }
  return ids;
}

WebsocketServer::SocketList::iterator WebsocketServer::find(SocketId id) {
  return std::ranges::find(sockets_, id, &Socket::id);
}

WebsocketServer::SocketList::iterator WebsocketServer::find(const Handle& hdl) {
  const auto connection = hdl.lock();
  // An expired handle must match nothing: two expired handles both lock to null and would
  // otherwise compare equal.
  return std::ranges::find_if(
      sockets_, [&](const Socket& socket) { return connection && socket.hdl.lock() == connection; });
}

}  // namespace quarn
