/*
 * Zeroes the samples that fit, then gives unsigned ones their mid-scale value by setting the most
 * significant byte to 0x80.
 */
#include "utility/sample.h"

namespace orvik::Sample {

void WriteSilence(bool signed_sample, bool little_endian, uint32_t bits_per_sample, uint32_t num_samples,
                  MutableByteView buffer) {
  const size_t width = bits_per_sample / 8;
  const auto samples = buffer.first(std::min<uint64_t>(buffer.size(), uint64_t{num_samples} * width));
  std::ranges::fill(samples, uint8_t{0});
  if (signed_sample || width == 0) return;
  // With 24-bit samples the width is 3: little-endian sets bytes 2, 5, 8 and so on, big-endian 0,
  // 3, 6.
  for (size_t top = little_endian ? width - 1 : 0; top < samples.size(); top += width) samples[top] = 0x80;
}

}  // namespace orvik::Sample
