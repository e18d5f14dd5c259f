#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "airplay/support/base/audio_format.h"

namespace airplay {

// Fills `buffer` with the PCM that starts at the output's frame count `sampleTime` and is heard at the
// up-ticks `hostTime`.
using AudioOutputCallback =
    std::function<void(uint32_t sampleTime, uint64_t hostTime, std::span<uint8_t> buffer)>;

// The device's one audio output, which all zones share. Any thread may call it.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // From now on the output pulls through `callback`, on a thread of its own. While another stream has the
  // output this fails, and a failure changes nothing.
  virtual bool orvik_start_playback(AudioOutputCallback callback,
                                    const AudioStreamBasicDescription& format) = 0;

  // Only for the stream whose start succeeded. Returns after the last callback has.
  virtual void orvik_stop_playback() = 0;

  // Whether a stream has the output. Never waits.
  virtual bool IsInUse() const = 0;

  virtual void orvik_set_platform_volume(uint32_t percent) = 0;
  virtual void orvik_set_audio_type(std::string_view type) = 0;
  virtual std::string orvik_get_audio_type() const = 0;
};

}  // namespace airplay
