#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "utility/once_per_interval.h"
#include "utility/stop_event.h"
#include "utility/unique_fd.h"
#include "utility/worker.h"
#include "zorev/util/spkcon/spkcon_connection.h"

namespace quarn {

// The Unix socket that the speaker controller connects to. It serves one connection at a time: a new one
// replaces the old. An object serves one start.
//
// A control thread accepts, reads and calls the delegate; a sender thread writes, so that a controller that
// does not read holds nobody up.
class SpkconServer {
 public:
  // The logs show the numbers of both enumerations.
  enum class ConnectionState { DISCONNECTED = 0, CONNECTING = 1, CONNECTED = 2, DISCONNECTING = 3 };
  enum class Reason { NONE = 0, ACCEPT_FAILED = 1, PEER_CLOSED = 2, RECEIVE_FAILED = 3, STOP_REQUESTED = 4 };

  // Called on the control thread; must not call `stop`.
  class Delegate {
   public:
    // Also for a controller that replaces another, which gets no onClose.
    virtual void onOpen() = 0;
    virtual void onClose(Reason reason) = 0;
    virtual void onReceivePacket(const std::string& json) = 0;

   protected:
    ~Delegate() = default;
  };

  ~SpkconServer();

  // Kept weakly. Set before `start`.
  void setDelegate(const std::shared_ptr<Delegate>& delegate) { delegate_ = delegate; }

  // Replaces whatever file is at the path, and leaves the socket file there at `stop`.
  bool start(const std::string& path);
  // Drops the texts not yet sent. False if a stop is already in progress.
  bool stop();

  // Queues the text; false if no controller is connected. It goes to whichever is connected when its turn
  // comes.
  bool sendPacket(const std::string& json);

  ConnectionState getConnectionState() const;
  bool isConnected() const { return getConnectionState() == ConnectionState::CONNECTED; }

 private:
  bool createSocket(const std::string& path);
  void socketControlThread();
  Reason acceptSocket();
  void readSocketPacket();
  void onClose(Reason reason);

  std::shared_ptr<SpkconConnection> connection() const;
  // Shuts the old connection down, which frees the sender thread from a write to it.
  void replaceConnection(std::shared_ptr<SpkconConnection> connection);
  void updateConnectionState(ConnectionState state);

  std::weak_ptr<Delegate> delegate_;
  bool started_ = false;
  orvik::UniqueFd listener_;
  orvik::StopEvent stop_event_;

  mutable std::mutex mutex_;  // guards state_ and connection_
  ConnectionState state_ = ConnectionState::DISCONNECTED;
  std::shared_ptr<SpkconConnection> connection_;  // stays after the peer has closed it

  // Control thread: accept failures reach the log at most once a second, and out of descriptors accepting
  // rests until the time held here.
  orvik::OncePerInterval accept_failures_;
  std::optional<std::chrono::steady_clock::time_point> accept_resumes_;
  orvik::Worker sender_;
  std::thread control_thread_;
};

}  // namespace quarn
