#pragma once

#include <vector>

#include "audiodecoder/av_ptr.h"

namespace orvik {

// Converts decoded frames to interleaved stereo. The first frame settles what the input is like; one that
// differs from it later is refused.
class StereoConverter {
 public:
  static constexpr int kChannels = 2;

  // An input rate of 0 takes the frames' own, an output rate of 0 the input's. The name is for the log.
  StereoConverter(const char* codec_name, AVSampleFormat out_format, int in_sample_rate, int out_sample_rate)
      : codec_name_(codec_name),
        out_format_(out_format),
        in_sample_rate_(in_sample_rate),
        out_sample_rate_(out_sample_rate) {}

  // Appends to `pcm`.
  bool Convert(AVFrame& frame, std::vector<uint8_t>& pcm);

  // 0 until a frame has been converted.
  int pcm_sample_rate() const { return resampler_ ? out_sample_rate_ : 0; }

 private:
  bool CreateResampler(AVFrame& frame, int stream_rate);

  const char* const codec_name_;
  const AVSampleFormat out_format_;
  const int in_sample_rate_;
  int out_sample_rate_;
  AVPtr<SwrContext> resampler_;
};

}  // namespace orvik
