#pragma once

#include <memory>
#include <mutex>

#include "airplay/receiver/session/sender_wait.h"
#include "airplay/receiver/session/timing_filter.h"
#include "airplay/receiver/stream/sender_sockets.h"
#include "airplay/receiver/stream/socket_thread.h"

namespace airplay {

// Keeps an NTP-style clock on the sender's time by asking for it: a few times at once before audio starts,
// then every two to three seconds from the thread "AirPlayTimeSyncClient".
// ProcessResponse and statistics are for any thread, the rest for the one that handles requests.
class TimingClient {
 public:
  TimingClient(std::shared_ptr<AirTunesClock> clock, const sockaddr_ip& sender, int senderPort);
  ~TimingClient();

  // Opens the socket.
  OSStatus Initialize();

  // Asks until three answers have come, for up to 64 rounds of half a second, then starts the thread. It
  // waits on `queue`, which meanwhile goes on with other work, and the result is posted there.
  void Negotiate(SerialQueueRef queue, SenderWaitDone done);

  // Ends a negotiation (with kCanceledErr), stops the thread and closes the socket. The clock runs on.
  void Finalize();

  // Some senders answer on the stream's control socket.
  OSStatus ProcessResponse(const RTCPTimeSyncPacket& response, uint64_t arrivalTicks);

  bool IsOpen() const { return sock_.IsOpen(); }
  bool IsRunning() const { return thread_.running(); }
  bool IsNegotiating() const { return negotiation_ != nullptr; }
  int port() const { return sock_.port(); }
  TimingStatistics statistics() const;

 private:
  class Negotiation;

  OSStatus SendRequest();
  OSStatus ReceiveResponse();
  OSStatus StartThread();
  void TimingThread();
  void EndNegotiation(OSStatus status);

  const std::shared_ptr<AirTunesClock> clock_;
  const sockaddr_ip sender_;
  const int senderPort_;
  SenderDatagramSocket sock_;
  mutable std::mutex filterMutex_;
  TimingFilter filter_;
  SocketThread thread_;
  std::unique_ptr<Negotiation> negotiation_;  // On the queue that it was started on.
};

}  // namespace airplay
