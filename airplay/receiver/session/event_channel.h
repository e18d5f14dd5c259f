#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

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
  ~EventChannel() { Close(); }

  OSStatus Listen(const sockaddr_ip& sender);
  int port() const { return listener_.port(); }

  // If listening: waits up to ten seconds, or until `cancelled`, for the sender to connect.
  // With a `pairing` the channel is encrypted.
  OSStatus Start(const PairingSession* pairing, const std::atomic<bool>& cancelled);
  void Close();

  // kUnsupportedErr without a connection. There is no time-out.
  OSStatus Send(std::optional<uint64_t> streamID, const Dictionary& request,
                AirPlayReceiverSessionCommandCompletion completion);

 private:
  OSStatus Accept(const std::atomic<bool>& cancelled, orvik::UniqueFd& sock, sockaddr_ip& peer);
  OSStatus StartClient(const PairingSession* pairing, const std::atomic<bool>& cancelled);

  SenderListener listener_;
  SerialQueueRef eventQueue_;
  std::mutex clientMutex_;
  HTTPClientRef eventClient_;
};

}  // namespace airplay
