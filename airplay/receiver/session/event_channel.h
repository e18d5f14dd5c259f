#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "airplay/receiver/session/sender_wait.h"
#include "airplay/receiver/stream/sender_sockets.h"
#include "airplay/support/http/http_client.h"
#include "airplay/support/pairing/pairing_session.h"

namespace airplay {

// Hears the sender's status and, when that is zero, its response. Runs on the channel's queue.
using AirPlayReceiverSessionCommandCompletion = std::function<void(OSStatus status, DictionaryView response)>;

// The connection that a sender opens to us so that we can send it requests.
// Send is for any thread, the rest for the one that handles the session's requests.
class EventChannel {
 public:
  EventChannel();
  ~EventChannel();

  OSStatus Listen(const sockaddr_ip& sender);
  int port() const { return listener_.port(); }

  // If listening: waits up to ten seconds for the sender to connect, on `queue`, which meanwhile goes on with
  // other work; the result is posted there. Without a listener `done` is called at once.
  // With a `pairing` the channel is encrypted.
  void Start(const PairingSession* pairing, SerialQueueRef queue, SenderWaitDone done);
  void Close();

  // kUnsupportedErr without a connection. There is no time-out, but what waits for a sender that neither
  // takes nor answers its commands is bounded: past the bound the connection ends, with one log line, the
  // commands that wait fail with kConnectionErr as if the sender had closed it, and this one with
  // kNoResourcesErr.
  OSStatus Send(std::optional<uint64_t> streamID, const Dictionary& request,
                AirPlayReceiverSessionCommandCompletion completion);

 private:
  struct Accepting;
  struct Backlog;

  void Accept();
  OSStatus TryAccept();
  void EndAccepting(OSStatus status);

  SenderListener listener_;
  std::unique_ptr<Accepting> accepting_;  // On the queue that it was started on.
  SerialQueueRef eventQueue_;
  std::mutex clientMutex_;
  HTTPClientRef eventClient_;
  std::shared_ptr<Backlog> backlog_;  // Of `eventClient_`.
  sockaddr_ip peer_{};
};

}  // namespace airplay
