#include "roon/raat/audio/stream_format.h"

#include <algorithm>

#include "roon/raat/audio/sample.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/saturate.h"
#include "utility/expect.h"
#include "utility/text.h"

namespace orvik::roon {
namespace {

// Equal numbers of ones and zeros.
constexpr uint8_t kDsdSilence = 0x69;

bool is_dsd(const RAAT__StreamFormat& format) { return format.sample_type == RAAT__SampleType::kDsd; }
bool is_pcm(const RAAT__StreamFormat& format) { return format.sample_type == RAAT__SampleType::kPcm; }

}  // namespace

bool RAAT__stream_format_equals(const RAAT__StreamFormat& a, const RAAT__StreamFormat& b) {
  return a.sample_type == b.sample_type && a.sample_rate == b.sample_rate &&
         a.bits_per_sample == b.bits_per_sample && a.channels == b.channels;
}

uint64_t RAAT__stream_format_compute_buffer_size(const RAAT__StreamFormat& format, int64_t samples) {
  const int64_t frame_bits =
      saturating_multiply(format.channels, is_dsd(format) ? 1 : format.bits_per_sample);
  return static_cast<uint64_t>(saturating_multiply(frame_bits, samples)) / 8;
}

void RAAT__stream_format_zero_fill(const RAAT__StreamFormat& format, MutableByteView buffer) {
  OVK_ASSERT(is_pcm(format) || is_dsd(format));
  std::ranges::fill(buffer, is_dsd(format) ? kDsdSilence : uint8_t{0});
}

std::string RAAT__stream_format_to_string(const RAAT__StreamFormat& format) {
  const char* type = is_pcm(format) ? "pcm" : is_dsd(format) ? "dsd" : "invalid";
  return StringPrintf("%s %d/%d/%d", type, format.sample_rate, format.bits_per_sample, format.channels);
}

int64_t RAAT__stream_format_samples_to_ns(const RAAT__StreamFormat& format, int64_t samples) {
  return saturating_cast<int64_t>(static_cast<double>(samples) / format.sample_rate * kNanosecondsPerSecond);
}

int64_t RAAT__stream_format_ns_to_samples(const RAAT__StreamFormat& format, int64_t ns) {
  const int64_t samples = saturating_multiply(ns, format.sample_rate) / kNanosecondsPerSecond;
  return is_dsd(format) ? samples / 8 * 8 : samples;
}

void RAAT__stream_format_repack(const RAAT__StreamFormat& from, ByteView input, const RAAT__StreamFormat& to,
                                MutableByteView output) {
  OVK_ASSERT(from.sample_type == to.sample_type && from.channels == to.channels);
  OVK_ASSERT(from.bits_per_sample <= to.bits_per_sample);
  if (from.bits_per_sample == to.bits_per_sample) {
    std::copy_n(input.begin(), std::min(input.size(), output.size()), output.begin());
    return;
  }
  OVK_ASSERT(is_sample_width(from.bits_per_sample) && is_sample_width(to.bits_per_sample));
  const size_t from_size = from.bits_per_sample / 8;
  const size_t to_size = to.bits_per_sample / 8;
  for (size_t i = 0; i < std::min(input.size() / from_size, output.size() / to_size); ++i) {
    const int32_t sample = read_sample_aligned(&input[i * from_size], from.bits_per_sample);
    write_sample_aligned(to.bits_per_sample, sample, &output[i * to_size]);
  }
}

}  // namespace orvik::roon
