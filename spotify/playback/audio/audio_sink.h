#pragma once

#include <atomic>
#include <cstdint>

#include "bus/ovdbus.h"
#include "spotify/playback/audio/audio_sink_ops.h"
#include "spotify/playback/audio/pcm_ring.h"

namespace orvik::spotify {

// The client's volume, 0 to 65535, for each percent of the bus's.
inline constexpr uint32_t kVolumePerPercent = 655;

// Holds decoded samples until the player pulls them. pull_audio_data runs on the producer socket's thread,
// everything else on the main thread.
class AudioSink final : public AudioSinkOps {
 public:
  explicit AudioSink(OVDBusHandle handle) : handle_(handle) {}

  // Until this is called, which in mute mode is never, the sink takes no samples.
  void sink_audio_init() { initialised_ = playing_ = true; }
  // While paused the sink takes no samples.
  void sink_audio_pause(bool pause) { playing_ = !pause; }
  void orvik_set_volume(uint16_t volume, bool soft_volume);

  Intake sink_audio_data(std::span<const int16_t> samples) override;
  void sink_audio_drain() override { draining_ = true; }
  void sink_audio_flush() override;

  // The producer socket's get_samples. Returns the count that was asked for, or 0 for silence.
  int pull_audio_data(const OVDBusGetSamplesRequest* request, void* buffer);

 private:
  const OVDBusHandle handle_;
  PcmRing ring_;
  bool initialised_ = false;
  bool playing_ = false;
  std::atomic<bool> draining_ = false;
  std::atomic<bool> pulled_ = false;  // The player has had samples since the last flush.
};

}  // namespace orvik::spotify
