#pragma once

#include <cstdint>
#include <optional>

#include "spotify/core/timer.h"
#include "spotify/playback/control/service_link.h"

namespace orvik::spotify {

// Reports the device's volume to the service, at most every 200 ms. Of the values that cannot go out at
// once, the newest follows later.
class VolumeRequests {
 public:
  explicit VolumeRequests(ServiceLink& link) : link_(link) {}

  void volume_request_send(uint32_t volume);

 private:
  void Postpone(uint32_t volume);
  void volume_send_pending();
  void volume_on_reply(int id, int result);

  ServiceLink& link_;
  uint32_t in_flight_ = 0;
  std::optional<uint64_t> last_send_ms_;
  std::optional<uint32_t> pending_;
  ScopedTimer timer_;
};

}  // namespace orvik::spotify
