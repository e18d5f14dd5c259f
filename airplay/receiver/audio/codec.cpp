#include "airplay/receiver/audio/codec.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "utility/bytes.h"

namespace airplay {
namespace {

// Each gives a sample left-aligned in 32 bits.
int32_t Widen(int16_t sample) { return sample * (1 << 16); }
int32_t Widen(int32_t sample) { return sample; }
int32_t Widen(float sample) {
  // Damaged input can decode to NaN, which fmin and fmax discard and a cast does not.
  const float scaled = std::fmax(std::fmin(sample * 32768, INT16_MAX), INT16_MIN);
  return Widen(static_cast<int16_t>(std::lrint(scaled)));
}

template <typename Sample>
void InterleavePlanes(const AVFrame& frame, Codec::Layout layout, uint8_t* output) {
  for (int at = 0; at < frame.nb_samples; ++at) {
    for (uint32_t channel = 0; channel < layout.channels; ++channel) {
      const int32_t sample = Widen(reinterpret_cast<const Sample*>(frame.extended_data[channel])[at]);
      if (layout.bytesPerSample == 2) {
        orvik::StoreLittle<int32_t, 2>(output, sample >> 16);
      } else {
        orvik::StoreLittle<int32_t, 3>(output, sample >> 8);
      }
      output += layout.bytesPerSample;
    }
  }
}

}  // namespace

void Codec::Free::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void Codec::Free::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void Codec::Free::operator()(AVPacket* packet) const { av_packet_free(&packet); }

std::unique_ptr<Codec> Codec::Open(Kind kind, std::span<const uint8_t> configuration, Layout layout) {
  const AVCodec* decoder = avcodec_find_decoder(kind == Kind::kAAC ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
  auto codec = std::make_unique<Codec>();
  codec->layout_ = layout;
  codec->context_.reset(avcodec_alloc_context3(decoder));
  codec->frame_.reset(av_frame_alloc());
  codec->packet_.reset(av_packet_alloc());
  if (!decoder || !codec->context_ || !codec->frame_ || !codec->packet_) return nullptr;

  AVCodecContext& context = *codec->context_;
  context.extradata = static_cast<uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!context.extradata) return nullptr;
  std::copy(configuration.begin(), configuration.end(), context.extradata);
  context.extradata_size = static_cast<int>(configuration.size());
  context.thread_count = 1;
  // Bad packets are routine, and must not make the output's thread write to the terminal.
  context.log_level_offset = AV_LOG_TRACE;
  if (avcodec_open2(&context, decoder, nullptr) < 0) return nullptr;
  return codec;
}

OSStatus Codec::Decode(std::span<const uint8_t> packet, std::span<uint8_t> output, uint32_t& frames) {
  // An empty packet would tell the decoder that the stream has ended.
  if (packet.empty()) return kMalformedErr;
  packet_->data = const_cast<uint8_t*>(packet.data());  // Only read: the decoder makes its own padded copy.
  packet_->size = static_cast<int>(packet.size());
  if (avcodec_send_packet(context_.get(), packet_.get()) < 0 ||
      avcodec_receive_frame(context_.get(), frame_.get()) < 0) {
    return kMalformedErr;
  }
  const OSStatus err = Interleave(output);
  frames = static_cast<uint32_t>(frame_->nb_samples);
  // Whatever follows the first frame in a packet has no place on the timeline.
  while (avcodec_receive_frame(context_.get(), frame_.get()) >= 0) continue;
  return err;
}

void Codec::Flush() { avcodec_flush_buffers(context_.get()); }

OSStatus Codec::Interleave(std::span<uint8_t> output) const {
  if (frame_->ch_layout.nb_channels != static_cast<int>(layout_.channels)) return kMalformedErr;
  if (static_cast<size_t>(frame_->nb_samples) > output.size() / (layout_.channels * layout_.bytesPerSample)) {
    return kSizeErr;
  }
  switch (frame_->format) {
    case AV_SAMPLE_FMT_S16P:
      InterleavePlanes<int16_t>(*frame_, layout_, output.data());
      return kNoErr;
    case AV_SAMPLE_FMT_S32P:
      InterleavePlanes<int32_t>(*frame_, layout_, output.data());
      return kNoErr;
    case AV_SAMPLE_FMT_FLTP:
      InterleavePlanes<float>(*frame_, layout_, output.data());
      return kNoErr;
    default:
      return kUnsupportedErr;
  }
}

}  // namespace airplay
