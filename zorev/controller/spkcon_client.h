#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "utility/worker.h"
#include "zorev/util/spkcon/spkcon_connection.h"

namespace quarn {

// How an attempt to connect, or a connection, ended. The logs show the number.
enum class Reason { kConnected = 0, kConnectionFailed = 1, kConnectionClosed = 2, kReceiveError = 3 };

// The controller's end of the speaker-controller link. It tries to connect for about three seconds and never
// reconnects by itself.
//
// A control thread connects and reads, a sender thread writes, and a receiver thread delivers the texts, so
// that a slow delegate does not hold the socket up. When the connection ends, what is still queued is
// dropped.
class SpkconClient {
 public:
  // May call sendPacket, but not start or stop.
  class Delegate {
   public:
    // On the control thread: kConnected or kConnectionFailed.
    virtual void onOpen(Reason reason) = 0;
    // On the receiver thread, in the order of arrival.
    virtual void onReceivePacket(const std::string& json) = 0;
    // On the control thread, after the last onReceivePacket.
    virtual void onClose(Reason reason) = 0;

   protected:
    ~Delegate() = default;
  };

  explicit SpkconClient(Delegate& delegate) : delegate_(delegate) {}
  ~SpkconClient() { stop(); }

  // Returns at once. An empty path keeps the one before. False if not idle, or if the path is too long.
  bool start(const std::string& path);
  // Ends the attempts or the connection, and waits for the delegate to hear of it. True if it was connected.
  bool stop();

  // From any thread. Queues the text; false if not connected.
  bool sendPacket(const std::string& json);

 private:
  void socketControlThread(const std::stop_token& stop);
  std::shared_ptr<SpkconConnection> connectWithRetries(const std::stop_token& stop) const;
  Reason serve(const std::shared_ptr<SpkconConnection>& connection, const std::stop_token& stop);
  void setConnection(std::shared_ptr<SpkconConnection> connection);
  bool isConnected() const;

  Delegate& delegate_;
  std::string path_ = kDefaultControllerSocketPath;

  mutable std::mutex mutex_;  // guards running_ and connection_
  bool running_ = false;      // connecting or connected
  std::shared_ptr<SpkconConnection> connection_;

  orvik::Worker sender_;
  orvik::Worker receiver_;
  std::jthread control_thread_;
};

}  // namespace quarn
