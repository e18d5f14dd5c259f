#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik::spotify {

// Where the media delivery puts its samples. No call blocks on the listener.
class AudioSinkOps {
 public:
  // The outcome of an offer of samples.
  struct Intake {
    size_t accepted = 0;
    size_t held = 0;  // Before this offer.
  };

  virtual ~AudioSinkOps() = default;

  // Takes all of the samples or none. An empty offer only asks for the level.
  virtual Intake sink_audio_data(std::span<const int16_t> samples) = 0;
  // No more samples are on their way: until some come, even the shortest remainder is to be played.
  virtual void sink_audio_drain() = 0;
  // Drops what has not been heard.
  virtual void sink_audio_flush() = 0;
};

}  // namespace orvik::spotify
