#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zorev/common/packet.h"

namespace quarn {

// The apps' open connections: names them, addresses them, and closes those that have stopped pinging.
// It knows no JSON, and leaves the network to a subclass.
//
// Call setDelegate, start, then anything from any thread, then stop. An object serves one start.
class WebsocketServer {
 public:
  // Called on the endpoint's thread.
  class Delegate {
   public:
    // Before the connection can be addressed.
    virtual void onOpen(SocketId id) = 0;
    // Under the connection list's lock, so that nothing is delivered once `closeSocket` has returned.
    // It must not call the server.
    virtual void onReceivePacket(SocketId id, const std::string& text) = 0;
    // Only for a close by the app or the network.
    virtual void onClose(SocketId id) = 0;

   protected:
    ~Delegate() = default;
  };

  // The endpoint's own name for a connection.
  using Handle = std::weak_ptr<void>;

  static constexpr std::chrono::seconds kPingInterval{5};
  // The sweep that finds a connection's count above this closes it: the eighth after its last ping.
  static constexpr unsigned kPingTimeoutLimit = 6;
  static constexpr char kNoClientText[] = "no connected client.\n";

  virtual ~WebsocketServer() = default;

  void setDelegate(const std::shared_ptr<Delegate>& delegate) { delegate_ = delegate; }

  // A failure is only logged. `log_level` (0 to 3) selects how much the access log shows.
  virtual void start(uint16_t port, unsigned log_level) = 0;
  // Closes no connection: they stay, unserved, until the object is destroyed.
  virtual void stop() = 0;

  // An id that is not open is passed over in silence.
  void sendPacket(SocketId id, const std::string& text);
  void sendPacketToAll(const std::string& text, const std::vector<SocketId>& exceptions);
  // To the earliest-opened connection that is not excepted.
  void sendPacketToAny(const std::string& text, const std::vector<SocketId>& exceptions);
  void closeSocket(SocketId id);

  std::string dump() const;

 protected:
  // What the endpoint does. Called under the list's lock, so neither may block or call back.
  virtual void sendText(const Handle& hdl, const std::string& text) = 0;
  virtual void closeConnection(const Handle& hdl) = 0;

  // What the endpoint reports, all from one thread.
  void onOpen(const Handle& hdl, std::string peer_address);
  void onReceivePacket(const Handle& hdl, const std::string& text);
  void onPing(const Handle& hdl);
  void onClose(const Handle& hdl);
  std::optional<SocketId> idOf(const Handle& hdl);

  // The monitor thread calls `sweep` every kPingInterval while a connection is open.
  void startMonitorThread();
  void stopMonitorThread();
  void sweep();

 private:
  struct Socket {
    Handle hdl;
    SocketId id;
    std::string peer_address;
    unsigned ping_timeout_count = 0;  // sweeps since the last ping
  };
  using SocketList = std::vector<Socket>;

  SocketId generateId();
  std::vector<SocketId> getSendSocketIdList(const std::vector<SocketId>& exceptions) const;
  SocketList::iterator find(SocketId id);
  SocketList::iterator find(const Handle& hdl);
  void keepAliveMonitorThread();

  std::weak_ptr<Delegate> delegate_;
  std::thread monitor_thread_;

  mutable std::mutex mutex_;  // guards sockets_ and stop_monitor_
  std::condition_variable monitor_condition_;
  SocketList sockets_;  // in the order of opening
  bool stop_monitor_ = false;
};

}  // namespace quarn
