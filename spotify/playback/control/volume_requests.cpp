#include "spotify/playback/control/volume_requests.h"

#include <utility>

#include "spotify/core/core.h"
#include "spotify/core/errors.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/protocol/control_messages.h"

namespace orvik::spotify {
namespace {

constexpr uint64_t kMinSpacingMs = 200;
constexpr uint32_t kMaxInFlight = 5;
constexpr uint32_t kPendingDelayMs = 500;
constexpr size_t kMaxRequestSize = 17;
constexpr int kErrUnknownStatus = -1000;

}  // namespace

void VolumeRequests::volume_request_send(uint32_t volume) {
  const uint64_t now_ms = core_now_ms();
  if ((last_send_ms_ && now_ms - *last_send_ms_ < kMinSpacingMs) || in_flight_ >= kMaxInFlight) {
    SP_LOG(kLogDebug, "Pending volume %u, %u/%d ongoing", volume, in_flight_, kMaxInFlight);
    Postpone(volume);
    return;
  }

  const std::optional<int> result =
      link_.Send(VolumeRequest{volume, link_.TakeMessageId()},
                 {.name = "volume request",
                  .max_size = kMaxRequestSize,
                  .method = HERMES_PUT,
                  .uri = util_format_device_volume_uri(devcfg_device_id()),
                  .on_reply = [this](int id, int error, ByteView) { volume_on_reply(id, error); }});
  if (!result) return;
  if (*result >= 0) {
    last_send_ms_ = now_ms;
    ++in_flight_;
    pending_.reset();
    SP_LOG(kLogDebug, "Sent volume request, volume %u, ongoing %u, ch %d", volume, in_flight_, *result);
  } else if (*result == kErrRateLimited || *result == kErrUnknownStatus) {
    Postpone(volume);
    SP_LOG(kLogError, "Failed to send volume request (error %d), rate limited", *result);
  } else {
    SP_LOG(kLogError, "Failed to send volume request (error %d)", *result);
  }
}

void VolumeRequests::Postpone(uint32_t volume) {
  pending_ = volume;
  if (!timer_.armed()) timer_.Start(kPendingDelayMs, [this] { volume_send_pending(); });
}

void VolumeRequests::volume_send_pending() {
  if (const std::optional<uint32_t> volume = std::exchange(pending_, std::nullopt))
    volume_request_send(*volume);
}

void VolumeRequests::volume_on_reply(int id, int result) {
  --in_flight_;
  if (result != 0) SP_LOG(kLogError, "Volume cb error %d channel_id %d, ongoing %u", result, id, in_flight_);
}

}  // namespace orvik::spotify
