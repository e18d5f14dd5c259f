// The producer socket: its opening and closing, its callbacks, and the player's clock.

#include <array>
#include <cinttypes>
#include <utility>

#include "roon/platform/bridge/context.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

constexpr uint32_t kLowestSampleRate = 32000;
constexpr uint32_t kFewestBits = 16;

int get_samples(const OVDBusGetSamplesRequest* request, void* buffer, void*) {
  const auto size = static_cast<size_t>(uint64_t{request->num_samples} * request->bits_per_sample / 8);
  ovcontext->pull.get_samples(*request, {static_cast<uint8_t*>(buffer), size});
  return static_cast<int>(request->num_samples);
}

void clock_ready(void*) {
  std::unique_lock lock(ovcontext->mutex);
  if (std::exchange(ovcontext->player.clock_ready_notified, true)) return;
  const auto callback = ovcontext->output_callbacks.clock_ready;
  lock.unlock();
  notify(callback);
}

void clock_update(const OVDBusClockValue* value, void*) {
  const std::lock_guard lock(ovcontext->mutex);
  ovcontext->player.clock = *value;
}

constexpr OVDBusSocketParams kSocketParams{{get_samples, clock_ready, clock_update, nullptr}};

void become_master() {
  ovdbus_master(ovcontext->bus.handle());
  std::unique_lock lock(ovcontext->mutex);
  // Ahead of the player's confirmation, so that what the controller sends next is not dropped.
  ovcontext->player.current_master = kComponentId;
  ovcontext->player.clock_ready_notified = false;
  const VolumeSettings volume = ovcontext->volume;
  lock.unlock();
  // A change of master puts the player's volume back to full.
  if (ovcontext->traits.volume_mode == VolumeMode::kSoft)
    ovdbus_set_soft_volume(ovcontext->bus.handle(), volume.muted ? 0 : volume.soft_percent);
}

}  // namespace

bool orvik_start_playback(uint32_t channels, uint32_t bits_per_sample, uint32_t sample_rate) {
  if (channels == 0 || sample_rate < kLowestSampleRate || bits_per_sample < kFewestBits) {
    ovdbus_log(OVDBUS_ERROR, "orvik_start_playback: invalid parameter\n");
    return false;
  }
  ovcontext->pull.configure({channels, bits_per_sample, sample_rate});
  become_master();

  const OVDBusHandle bus = ovcontext->bus.handle();
  std::array<char, 256> uri;
  if (!ovdbus_init_socket(bus, &kSocketParams, uri.size(), uri.data())) {
    ovdbus_log(OVDBUS_ERROR, "Could not init socket\n");
    return false;
  }
  const OVDBusAudioFormat format{
      .sink_buffer_ms = ovcontext->options.latency_ms,
      .sampling_rate_hz = sample_rate,
      .bits_per_sample = static_cast<uint8_t>(bits_per_sample),
      .codec = "audio/x-raw",
      .channels = static_cast<uint8_t>(channels),
      .signed_sample = true,
      .little_endian_sample = true,
  };
  const Metainfo metainfo = ovcontext->read(&OvContext::metainfo);
  const OVDBusMetadata metadata = metainfo.as_bus_metadata();
  return ovdbus_play(bus, OVDBUS_BUFFERED_SOCKET, uri.data(), &metadata, &format);
}

void orvik_stop_playback() {
  ovcontext->pull.reset();
  if (ovcontext->read(&OvContext::player).is_master()) ovdbus_stop(ovcontext->bus.handle());
  if (!ovdbus_term_socket(ovcontext->bus.handle())) ovdbus_log(OVDBUS_ERROR, "Could not term socket\n");
}

void orvik_pause_playback() { ovdbus_pause(ovcontext->bus.handle()); }

void orvik_set_start_sample_index_time(int64_t index, int64_t time_ns) {
  ovdbus_log(OVDBUS_WARNING, "start scheduled: %" PRId64 "ms\n",
             saturating_subtract(time_ns, orvik_get_clock_ns()) / kNanosecondsPerMillisecond);
  ovcontext->pull.schedule(index, time_ns);
  const OVDBusTriggerValue trigger{static_cast<uint64_t>(time_ns)};
  ovdbus_trigger_socket(ovcontext->bus.handle(), &trigger);
}

void orvik_fade() { ovcontext->pull.fade(); }

int64_t orvik_get_clock_ns() {
  const OVDBusClockValue clock = ovcontext->read(&OvContext::player).clock;
  const auto now = static_cast<uint64_t>(RC__now_ns());
  return static_cast<int64_t>(clock.player_clock + (now - std::min(now, clock.system_clock)));
}

int64_t orvik_alsasink_latency_ns() { return ovcontext->options.latency_ms * kNanosecondsPerMillisecond; }

int64_t orvik_get_buffer_delay_ns() {
  const int64_t delay_ns = ovcontext->pull.buffer_delay_ns();
  const bool has_clock = ovcontext->read(&OvContext::player).clock_ready_notified;
  return has_clock ? saturating_subtract(delay_ns, orvik_get_clock_ns()) : delay_ns;
}

}  // namespace orvik::roon
