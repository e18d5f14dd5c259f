#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "spotify/playback/audio/decoders/audio_decoder.h"

namespace orvik::spotify {

// Stereo samples that have been decoded but not yet taken by the output.
template <size_t kCapacity>
class PendingPcm {
 public:
  bool empty() const { return count_ == 0; }
  size_t free_frames() const { return (kCapacity - count_) / kOutputFormat.channels; }
  void clear() { count_ = 0; }

  // Needs a free frame.
  void Append(int16_t left, int16_t right) {
    samples_[count_++] = left;
    samples_[count_++] = right;
  }

  // Offers the samples until all are taken, which gives true, or the output takes none.
  bool Drain(const PcmOutput& output) {
    while (count_ > 0) {
      const size_t taken = output(std::span(samples_).first(count_), kOutputFormat);
      if (taken == 0) return false;
      std::copy(samples_.begin() + taken, samples_.begin() + count_, samples_.begin());
      count_ -= taken;
    }
    return true;
  }

 private:
  std::array<int16_t, kCapacity> samples_{};
  size_t count_ = 0;
};

}  // namespace orvik::spotify
