#include "audiodecoder/stereo_converter.h"

#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

std::string Describe(const AVChannelLayout& layout) {
  char text[64] = {};
  av_channel_layout_describe(&layout, text, sizeof text);
  return text;
}

}  // namespace

bool StereoConverter::Convert(AVFrame& frame, std::vector<uint8_t>& pcm) {
  // The resampler compares each frame with what it was set up for, so the frame must say the same.
  const int stream_rate = frame.sample_rate;
  if (in_sample_rate_ != 0) frame.sample_rate = in_sample_rate_;
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&frame.ch_layout, frame.ch_layout.nb_channels);
  }
  if (!resampler_ && !CreateResampler(frame, stream_rate)) return false;

  const AVPtr<AVFrame> converted(av_frame_alloc());
  if (!OVK_EXPECT(converted != nullptr)) return false;
  av_channel_layout_default(&converted->ch_layout, kChannels);
  converted->sample_rate = out_sample_rate_;
  converted->format = out_format_;
  if (const int error = swr_convert_frame(resampler_.get(), converted.get(), &frame); error < 0) {
    DebugLog::Output(DebugLog::ERROR, "OVAudioDecoder: Error during convert: %s\n",
                     AVErrorText(error).c_str());
    return false;
  }
  const size_t size = size_t{kChannels} * converted->nb_samples * av_get_bytes_per_sample(out_format_);
  pcm.insert(pcm.end(), converted->data[0], converted->data[0] + size);
  return true;
}

bool StereoConverter::CreateResampler(AVFrame& frame, int stream_rate) {
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, kChannels);
  const auto in_format = static_cast<AVSampleFormat>(frame.format);
  const int out_rate = out_sample_rate_ != 0 ? out_sample_rate_ : frame.sample_rate;

  SwrContext* allocated = nullptr;
  swr_alloc_set_opts2(&allocated, &stereo, out_format_, out_rate, &frame.ch_layout, in_format,
                      frame.sample_rate, 0, nullptr);
  AVPtr<SwrContext> resampler(allocated);
  if (!OVK_EXPECT(resampler != nullptr) || !OVK_EXPECT(swr_init(resampler.get()) >= 0)) return false;
  resampler_ = std::move(resampler);
  out_sample_rate_ = out_rate;

  DebugLog::Output(DebugLog::INFO, "ovad: %s %s %d (%s %dbps) -> %s %d (%s %dbps)\n", codec_name_,
                   Describe(frame.ch_layout).c_str(), stream_rate, av_get_sample_fmt_name(in_format),
                   av_get_bytes_per_sample(in_format), Describe(stereo).c_str(), out_rate,
                   av_get_sample_fmt_name(out_format_), av_get_bytes_per_sample(out_format_));
  return true;
}

}  // namespace orvik
