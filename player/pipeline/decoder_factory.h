#pragma once

#include <memory>

#include "player/pipeline/decoder.h"
#include "player/pipeline/decoder_mix.h"

namespace orvik {

// Chooses a playable's decoder by its kind. The mixer initialises what it is given.
class DecoderFactory {
 public:
  // A decoder with its own output; null, and logged, for an unknown kind.
  static std::unique_ptr<Decoder> MakeDecoder(const OVKPlayable& playable, int64_t latency_time_us);
  // A decoder for the mix; null for a kind that cannot be mixed.
  static std::unique_ptr<DecoderMix> MakeDecoderMix(const OVKPlayable& playable, int64_t latency_time_us);
};

}  // namespace orvik
