#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "airplay/platform/device_volume.h"
#include "airplay/platform/metainfo.h"
#include "airplay/platform/presentation_clock.h"
#include "airplay/receiver/audio/audio_output.h"
#include "bus/ovdbus.h"

namespace airplay {

// The receiver's audio output: becomes master, opens the producer socket and has the player pull from it.
class PlayerOutput final : public AudioOutput {
 public:
  PlayerOutput(OVDBusHandle handle, const CurrentTrack& track, DeviceVolume& volume)
      : handle_(handle), track_(track), volume_(volume) {}

  bool orvik_start_playback(AudioOutputCallback callback, const AudioStreamBasicDescription& format) override;
  void orvik_stop_playback() override;
  bool IsInUse() const override { return in_use_; }
  void orvik_set_platform_volume(uint32_t percent) override { volume_.orvik_set_platform_volume(percent); }
  void orvik_set_audio_type(std::string_view type) override;
  std::string orvik_get_audio_type() const override;

 private:
  bool Play(const char* uri) const;
  void orvik_stop_socket();

  // On the socket's threads.
  int get_samples(const OVDBusGetSamplesRequest* request, void* buffer);
  void clock_ready();
  void clock_update(const OVDBusClockValue* value);

  const OVDBusHandle handle_;
  const CurrentTrack& track_;
  DeviceVolume& volume_;
  PresentationClock clock_;
  std::atomic<bool> in_use_ = false;

  // Keeps the zones apart. The socket's threads never take it: what they use changes only while the
  // socket is closed.
  mutable std::mutex mutex_;
  std::string audio_type_;
  AudioOutputCallback output_callback_;  // Set while a stream has the socket.
  AudioStreamBasicDescription format_{};
  uint32_t sample_time_ = 0;
};

}  // namespace airplay
