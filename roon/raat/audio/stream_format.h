#pragma once

#include <cstdint>
#include <string>

#include "utility/bytes.h"

namespace orvik::roon {

enum class RAAT__SampleType : uint32_t { kPcm, kDsd };
enum class RAAT__SampleSubtype : uint32_t { kNone, kMqa, kMqaCore };

// Throughout the RAAT layer a count of "samples" counts frames: one sample of every channel. A DSD sample is
// one bit, and DSD channels are interleaved by the byte.
struct RAAT__StreamFormat {
  RAAT__SampleType sample_type = RAAT__SampleType::kPcm;
  uint32_t sample_rate = 0;
  uint32_t bits_per_sample = 0;
  uint32_t channels = 0;
  RAAT__SampleSubtype sample_subtype = RAAT__SampleSubtype::kNone;
  uint32_t mqa_original_sample_rate = 0;
};

// Leaves the subtype and the MQA rate out.
bool RAAT__stream_format_equals(const RAAT__StreamFormat& a, const RAAT__StreamFormat& b);

// In bytes, for a count that is not negative. A size that overflows comes out larger than any buffer.
uint64_t RAAT__stream_format_compute_buffer_size(const RAAT__StreamFormat& format, int64_t samples);

void RAAT__stream_format_zero_fill(const RAAT__StreamFormat& format, MutableByteView buffer);

// "pcm 44100/16/2"
std::string RAAT__stream_format_to_string(const RAAT__StreamFormat& format);

int64_t RAAT__stream_format_samples_to_ns(const RAAT__StreamFormat& format, int64_t samples);
// For DSD, in whole bytes.
int64_t RAAT__stream_format_ns_to_samples(const RAAT__StreamFormat& format, int64_t ns);

// Copies samples into a format of the same type and channels that is at least as wide.
void RAAT__stream_format_repack(const RAAT__StreamFormat& from, ByteView input, const RAAT__StreamFormat& to,
                                MutableByteView output);

}  // namespace orvik::roon
