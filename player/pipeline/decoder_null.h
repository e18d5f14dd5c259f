#pragma once

#include "player/pipeline/decoder.h"

namespace orvik {

// For an item whose sound does not pass through the player, such as a physical input. It is silent, but has
// a running position and the usual state events.
class DecoderNull final : public Decoder {
 public:
  DecoderNull(const OVKPlayable&, int64_t latency_time_us) : Decoder(latency_time_us) {}
  ~DecoderNull() override { Term(); }

  bool Init(DecoderId id) override;
  void Term() override { ReleasePipeline(); }
  void Pause() override;
  void Stop() override;
  void SetVolume(Volume) override {}
};

}  // namespace orvik
