#include "spotify/playback/audio/audio_sink.h"

#include <algorithm>
#include <cstdio>

#include "utility/log_priority.h"

namespace orvik::spotify {
namespace {

// About 23 ms. Less than this between two silences would be heard as a click, so it waits for more.
constexpr size_t kMinPartialPull = 2000;

}  // namespace

void AudioSink::orvik_set_volume(uint16_t volume, bool soft_volume) {
  const uint32_t percentage = volume / kVolumePerPercent;
  std::printf("Spotify Volume %d OV Vol %d\n", volume, percentage);
  std::fflush(stdout);
  (soft_volume ? ovdbus_set_soft_volume : ovdbus_set_hard_volume)(handle_, percentage);
}

AudioSink::Intake AudioSink::sink_audio_data(std::span<const int16_t> samples) {
  Intake intake{.held = ring_.ring_buffer_size()};
  if (!samples.empty() && initialised_ && playing_) {
    draining_ = false;
    intake.accepted = ring_.ring_buffer_queue(samples);
  }
  return intake;
}

void AudioSink::sink_audio_flush() {
  ring_.ring_buffer_flush();
  draining_ = false;
  if (!pulled_.exchange(false)) return;
  std::puts("Spotify FLUSH!");
  if (!ovdbus_flush(handle_)) PrintLog(stdout, LogPriority::kError, "FLUSH Error !\n");
  std::fflush(stdout);
}

int AudioSink::pull_audio_data(const OVDBusGetSamplesRequest* request, void* buffer) {
  const std::span samples(static_cast<int16_t*>(buffer), request->num_samples);
  if (ring_.ring_buffer_size() < std::min(samples.size(), draining_ ? 1 : kMinPartialPull)) return 0;
  // Set first, so that a flush that comes after the copy also reaches the player.
  pulled_ = true;
  const size_t taken = ring_.ring_buffer_dequeue_at_most(samples);
  std::fill(samples.begin() + taken, samples.end(), 0);
  return static_cast<int>(samples.size());
}

}  // namespace orvik::spotify
