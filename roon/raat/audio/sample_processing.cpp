/*
 * Applies gain to PCM samples and packs DSD bytes into 24-bit words, with a shared noise source
 * for dither. Samples are handled in the top bits of 32, so one routine serves the PCM widths.
 * Both DSD packings share a loop and differ in how they choose the marker.
 */
#include "roon/raat/audio/sample_processing.h"

#include <atomic>
#include <cmath>

#include "roon/raat/audio/sample.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

constexpr uint8_t kFirstDopMarker = 0x05;
constexpr uint8_t kSecondDopMarker = 0xFA;
constexpr uint8_t kDcsMarker = 0xAA;

// Zero maps to itself, so the seed must not be 0. A non-negative input gives a non-negative
// result.
constexpr int32_t next_noise(int32_t x) { return (x & ~7) ^ (x >> 3) ^ ((x << 28) & 0x70000000); }

void apply_gain(MutableByteView samples, uint32_t bits, double gain) {
  if (gain == 1.0) return;
  const int64_t gain_q31 = saturating_cast<int32_t>(gain * INT32_MAX);
  const int64_t one_step = int64_t{1} << (32 - bits);
  for (size_t at = 0; at + bits / 8 <= samples.size(); at += bits / 8) {
    // The product has 31 fractional bits. Noise times one_step is therefore at most one step of
    // the sample width either way.
    const int64_t scaled = read_sample_aligned(&samples[at], bits) * gain_q31 + RAAT__dither() * one_step;
    // Half a step turns the truncation on writing into rounding. Without noise, a 16-bit 1000 at
    // gain 0.5 becomes 500.
    const int64_t half_step_q31 = one_step << 30;
    write_sample_aligned(bits, saturate32((scaled + half_step_q31) >> 31), &samples[at]);
  }
}

template <typename NextMarker>
void pack_dsd(size_t channels, ByteView input, MutableByteView output, NextMarker next_marker) {
  ByteWriter writer(output);
  // Without the test for channels, an input with none would loop forever. Bytes short of a full
  // group are left out.
  for (; channels > 0 && input.size() >= 2 * channels; input = input.subspan(2 * channels)) {
    const uint8_t marker = next_marker();
    for (size_t channel = 0; channel < channels; ++channel) {
      // The later byte goes lowest and the marker on top: stereo L0 R0 L1 R1 becomes L1 L0 M R1 R0
      // M.
      writer.U8(input[channels + channel]);
      writer.U8(input[channel]);
      writer.U8(marker);
    }
  }
}

}  // namespace

int32_t RAAT__dither() {
  // Two threads that meet here merely get the same noise.
  static std::atomic<int32_t> state = 0x3FFFFFFF;
  const int32_t a = next_noise(state.load(std::memory_order_relaxed));
  const int32_t b = next_noise(a);
  state.store(b, std::memory_order_relaxed);
  // Both values are non-negative, so the difference cannot overflow.
  return a - b;
}

void RAAT__pcm_gain_16(MutableByteView samples, double gain) { apply_gain(samples, 16, gain); }
void RAAT__pcm_gain_24(MutableByteView samples, double gain) { apply_gain(samples, 24, gain); }
void RAAT__pcm_gain_32(MutableByteView samples, double gain) { apply_gain(samples, 32, gain); }

double RAAT__db_attenuation_to_linear_gain(double db) { return db >= 0 ? 1.0 : std::pow(10.0, db / 20); }

void RAAT__pack_dop_samples(const RAAT__StreamFormat& format, ByteView input, MutableByteView output,
                            bool& second_marker) {
  pack_dsd(format.channels, input, output, [&] {
    // Flipped before use: a flag that starts false gives 0x05 first, then 0xFA.
    second_marker = !second_marker;
    return second_marker ? kFirstDopMarker : kSecondDopMarker;
  });
}

void RAAT__pack_dcs_samples(const RAAT__StreamFormat& format, ByteView input, MutableByteView output) {
  pack_dsd(format.channels, input, output, [] { return kDcsMarker; });
}

}  // namespace orvik::roon
