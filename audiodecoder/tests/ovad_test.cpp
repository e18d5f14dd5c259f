#include "audiodecoder/ovad.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audiodecoder/av_ptr.h"

namespace orvik {
namespace {

using Data = std::vector<uint8_t>;
using testing::ElementsAre;

// Twenty frames of a 1 kHz tone at half scale and 48,000 Hz, as a byte stream.
Data EncodeTone(AVCodecID id) {
  const AVCodec* codec = avcodec_find_encoder(id);
  const AVPtr<AVCodecContext> encoder(avcodec_alloc_context3(codec));
  const AVPtr<AVFrame> frame(av_frame_alloc());
  const AVPtr<AVPacket> packet(av_packet_alloc());
  frame->sample_rate = encoder->sample_rate = 48000;
  frame->format = encoder->sample_fmt = codec->sample_fmts[0];
  av_channel_layout_default(&encoder->ch_layout, 2);
  av_channel_layout_default(&frame->ch_layout, 2);
  EXPECT_EQ(avcodec_open2(encoder.get(), codec, nullptr), 0);
  frame->nb_samples = encoder->frame_size;
  av_frame_get_buffer(frame.get(), 0);

  Data stream;
  for (int time = 0; time < 20 * encoder->frame_size;) {
    av_frame_make_writable(frame.get());
    for (int i = 0; i < frame->nb_samples; ++i, ++time) {
      const double value = std::sin(2 * std::numbers::pi * time / 48) / 2;
      for (int channel = 0; channel < 2; ++channel) {
        if (id == AV_CODEC_ID_AAC)
          reinterpret_cast<float*>(frame->data[channel])[i] = static_cast<float>(value);
        if (id == AV_CODEC_ID_MP2)
          reinterpret_cast<int16_t*>(frame->data[0])[2 * i + channel] = value * 32767;
      }
    }
    avcodec_send_frame(encoder.get(), frame.get());
    while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
      unsigned size = packet->size;
      uint8_t* bytes = packet->data;
      if (id == AV_CODEC_ID_AAC) ovad_adts_create_frame(2, 1, 48000, size, packet->data, &size, &bytes);
      stream.insert(stream.end(), bytes, bytes + size);
      if (id == AV_CODEC_ID_AAC) ovad_adts_free_frame(bytes);
    }
  }
  return stream;
}

class Ovad : public testing::Test {
 protected:
  Ovad() { ovad_create(&handle); }
  ~Ovad() override { ovad_destroy(handle); }

  bool Init(OVADCodec codec, int in_rate, int out_rate = 0, OVADSampleFormat format = OVAD_SAMPLE_FMT_S16) {
    return ovad_decoder_init(handle, codec, format, in_rate, out_rate);
  }
  bool Decode(const Data& data) { return ovad_decoder_decode_data(handle, data.size(), data.data()); }
  template <typename Sample = int16_t>
  std::vector<Sample> Pcm() {
    const auto* samples = reinterpret_cast<const Sample*>(ovad_decoder_pcm_data(handle));
    return {samples, samples + ovad_decoder_pcm_data_size(handle) / sizeof(Sample)};
  }
  std::pair<int, int> Format() {
    std::pair format{-1, -1};
    ovad_docoder_pcm_data_format(handle, &format.first, &format.second);
    return format;
  }

  OVADHandle handle = 0;
};

TEST_F(Ovad, WidensEveryPcmCodec) {
  const std::pair<OVADCodec, Data> cases[] = {
      {OVAD_CODEC_PCM_S8, {0x12, 0xFF}},
      {OVAD_CODEC_PCM_S16LE, {0, 0x12, 0, 0xFF}},
      {OVAD_CODEC_PCM_S24LE, {0, 0, 0x12, 0, 0, 0xFF}},
      {OVAD_CODEC_PCM_S32LE, {0, 0, 0, 0x12, 0, 0, 0, 0xFF}},
  };
  for (const auto& [codec, frame] : cases) {
    ASSERT_TRUE(Init(codec, 48000, 0, OVAD_SAMPLE_FMT_S32));
    EXPECT_EQ(Format(), std::pair(0, 0));
    EXPECT_TRUE(Decode(frame));
    EXPECT_THAT(Pcm<int32_t>(), ElementsAre(0x12000000, -0x01000000)) << codec;
    EXPECT_EQ(Format(), std::pair(48000, 2));
  }
}

TEST_F(Ovad, DecodesCompressedStreamsCutAnywhere) {
  for (const auto& [codec, id] :
       {std::pair(OVAD_CODEC_MP2, AV_CODEC_ID_MP2), {OVAD_CODEC_AAC, AV_CODEC_ID_AAC}}) {
    const Data stream = EncodeTone(id);
    ASSERT_TRUE(Init(codec, 0));
    for (size_t offset = 0; offset < stream.size(); offset += 101) {
      ASSERT_TRUE(
          Decode(Data(stream.begin() + offset, stream.begin() + std::min(offset + 101, stream.size()))));
    }
    EXPECT_TRUE(ovad_decoder_flush(handle));
    EXPECT_EQ(Format(), std::pair(48000, 2));

    const auto pcm = Pcm();
    ASSERT_GT(pcm.size(), 2u * 16 * 1024);
    int rising = 0;
    for (size_t i = 20'000; i < 20'000 + 2 * 4800; i += 2) rising += pcm[i] < 8000 && pcm[i + 2] >= 8000;
    EXPECT_NEAR(rising, 100, 1) << codec;
    EXPECT_FALSE(Decode(stream)) << "a flushed decoder takes no more";
  }
}

TEST_F(Ovad, ResamplesToTheOutputRate) {
  ASSERT_TRUE(Init(OVAD_CODEC_PCM_S16LE, 24000, 48008));
  EXPECT_TRUE(Decode(Data(24000 * 4)));
  EXPECT_EQ(Format(), std::pair(48008, 2));
  EXPECT_NEAR(Pcm().size() / 2, 48008, 100);
}

TEST_F(Ovad, DropsFromTheFront) {
  ASSERT_TRUE(Init(OVAD_CODEC_PCM_S16LE, 48000));
  EXPECT_TRUE(Decode({1, 0, 2, 0}) && Decode({3, 0, 4, 0}));
  ovad_decoder_drop(handle, 2);
  EXPECT_THAT(Pcm(), ElementsAre(2, 3, 4));
  ovad_decoder_drop(handle, 1000);
  EXPECT_THAT(Pcm(), ElementsAre());
}

TEST_F(Ovad, BadArgumentsKeepTheStreamButAFailedOpeningEndsIt) {
  ASSERT_TRUE(Init(OVAD_CODEC_PCM_S16LE, 48000));
  EXPECT_FALSE(Init(OVAD_CODEC_UNDEFINED, 48000));
  EXPECT_FALSE(Init(static_cast<OVADCodec>(7), 48000));
  EXPECT_FALSE(Init(OVAD_CODEC_MP2, 0, 0, OVAD_SAMPLE_FMT_UNDEFINED));
  EXPECT_TRUE(Decode({1, 0, 2, 0}));

  EXPECT_FALSE(Init(OVAD_CODEC_PCM_S16LE, 0));
  EXPECT_FALSE(Decode({1, 0, 2, 0}));
  EXPECT_EQ(ovad_decoder_pcm_data(handle), nullptr);

  EXPECT_TRUE(ovad_destroy(handle));
  EXPECT_FALSE(ovad_destroy(handle));
  EXPECT_FALSE(Init(OVAD_CODEC_MP2, 0));
  EXPECT_EQ(Format(), std::pair(-1, -1));
}

TEST(Adts, BuildsTheHeaderAndRefusesWhatItCannotSay) {
  const Data payload(8185, 0xAB);
  unsigned size = 0;
  uint8_t* frame = nullptr;
  ASSERT_TRUE(ovad_adts_create_frame(2, 1, 44100, 100, payload.data(), &size, &frame));
  EXPECT_EQ(size, 107u);
  EXPECT_THAT(Data(frame, frame + 8), ElementsAre(0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x60, 0x00, 0xAB));
  EXPECT_EQ(Data(frame + size, frame + size + 64), Data(64));
  ovad_adts_free_frame(frame);

  ASSERT_TRUE(ovad_adts_create_frame(1, 2, 7350, 8184, payload.data(), &size, &frame));
  EXPECT_THAT(Data(frame + 2, frame + 6), ElementsAre(0x30, 0x03, 0xFF, 0xE0));
  ovad_adts_free_frame(frame);

  const std::array<int, 4> refused[] = {
      {3, 1, 44100, 1}, {2, 0, 44100, 1}, {2, 1, 44000, 1}, {2, 1, 44100, 8185}};
  for (const auto& [type, mode, rate, payload_size] : refused) {
    EXPECT_FALSE(ovad_adts_create_frame(type, mode, rate, payload_size, payload.data(), &size, &frame));
    EXPECT_TRUE(size == 0 && frame == nullptr);
  }
}

}  // namespace
}  // namespace orvik
