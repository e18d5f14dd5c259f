/*
 * Stamps an event with its sender, wraps it with its name and the time, encodes it into a
 * temporary buffer and posts it. The template does what depends on the event's type, and Post does
 * the rest once for all of them. A failure to encode or to queue is logged and returned as false,
 * while the service's own answer arrives later through the callback.
 */
#include "spotify/playback/report/evs_send.h"

#include <algorithm>

#include "spotify/core/core.h"
#include "spotify/core/log.h"
#include "spotify/core/temp_ram.h"
#include "spotify/core/version.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/protocol/request_function.h"

namespace orvik::spotify {
namespace {

constexpr std::string_view kEventUri = "hm://hwp-events/v1/log_event";
// Holds any of the events with all its texts at their longest.
constexpr size_t kMaxEnvelopeSize = 1600;

// The service reads the event as bytes, which on the wire is the same as a nested message.
template <typename Event>
struct EventEnvelope {
  std::string_view name;
  Event event;
  uint64_t sent_ms = 0;

  static constexpr auto Schema() {
    using M = EventEnvelope;
    return std::tuple{PbField(1, &M::name), PbField(2, &M::event), PbField(3, &M::sent_ms)};
  }
};

HermesCallback evs_default_cb(const char* name) {
  return [name](int, int result, ByteView) {
    if (result != 0) SP_LOG(kLogWarning, "evs_default_cb %s. error %d", name, result);
  };
}

bool Post(const char* name, std::optional<ByteView> envelope, HermesCallback callback) {
  if (!envelope) {
    SP_LOG(kLogError, "Error encoding %s", name);
    return false;
  }
  if (!callback) callback = evs_default_cb(name);
  if (hermes_request(HERMES_POST, kEventUri, *envelope, kRequestTimeoutS, std::move(callback)) < 0) {
    SP_LOG(kLogError, "Error sending %s", name);
    return false;
  }
  return true;
}

}  // namespace

PlaybackIdBytes ToPlaybackIdBytes(std::string_view playback_id) {
  PlaybackIdBytes bytes{};
  std::copy_n(playback_id.begin(), std::min(playback_id.size(), bytes.size()), bytes.begin());
  return bytes;
}

template <typename Event>
bool evs_send(Event event, HermesCallback callback) {
  event.platform = devcfg_platform_string();
  event.version = kPackedLibraryVersion;
  event.source = "client";
  // The encoded bytes are a view into this buffer, so it must outlive the call to Post.
  const TempRam buffer(kMaxEnvelopeSize);
  const EventEnvelope<Event> envelope{Event::kName, event, core_now_ms()};
  return Post(Event::kName, pb_encode(envelope, buffer.bytes()), std::move(callback));
}

// The template's body is visible only here, so a new event type needs its own line or its callers
// will not link.
template bool evs_send(PlaybackStatsEvent, HermesCallback);
template bool evs_send(PlaybackErrorsEvent, HermesCallback);
template bool evs_send(HttpErrorsEvent, HermesCallback);
template bool evs_send(DownloadEvent, HermesCallback);
template bool evs_send(GenericEvent, HermesCallback);

}  // namespace orvik::spotify
