#pragma once

#include <cstdint>
#include <string_view>

#include "spotify/core/device_records.h"
#include "spotify/playback/control/service_link.h"

namespace orvik::spotify {

// Passes the local user's orders to the service, which carries them out by pushing a command. Failures
// reach the integration as errors; nothing is retried.
class UserRequests {
 public:
  explicit UserRequests(ServiceLink& link) : link_(link) {}

  void Play(const PlayRequest& request, bool connect_disabled);
  void Shuffle(bool on);
  void Repeat(int32_t mode);
  void PullPlayback(bool play, int alias_index);

  // The queue is relative to the current state, so the request waits until the service has answered all
  // state updates. A later URI replaces a waiting one.
  void Queue(std::string_view uri, int pending_state_updates);
  void SendDelayedQueueRequest();

 private:
  void send_queue_request(std::string_view uri);

  ServiceLink& link_;
  FixedText<511> delayed_queue_uri_;
};

}  // namespace orvik::spotify
