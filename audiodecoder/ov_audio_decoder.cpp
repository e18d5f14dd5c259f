/*
 * Decodes compressed or raw PCM input into stereo PCM that the caller reads and then drops. Init
 * selects a codec rule and builds a Stream, which holds the FFmpeg state and the output buffer.
 * DecodeData passes framed codecs through a parser and raw PCM straight to Decode, which sends a
 * packet and hands each resulting frame to the converter. Without a successful Init, decoding
 * fails and the accessors report nothing.
 */
#include "audiodecoder/ov_audio_decoder.h"

#include <algorithm>
#include <vector>

#include "audiodecoder/av_ptr.h"
#include "audiodecoder/stereo_converter.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

struct CodecRule {
  OVADCodec codec;
  AVCodecID id;
  bool framed;  // the stream describes itself, and a parser finds its frames
};

constexpr CodecRule kCodecs[] = {
    {OVAD_CODEC_MP2, AV_CODEC_ID_MP2, true},
    {OVAD_CODEC_AAC, AV_CODEC_ID_AAC, true},
    {OVAD_CODEC_PCM_S8, AV_CODEC_ID_PCM_S8, false},
    {OVAD_CODEC_PCM_S16LE, AV_CODEC_ID_PCM_S16LE, false},
    {OVAD_CODEC_PCM_S24LE, AV_CODEC_ID_PCM_S24LE, false},
    {OVAD_CODEC_PCM_S32LE, AV_CODEC_ID_PCM_S32LE, false},
};

// Init casts the public sample format straight to AVSampleFormat, so the numbers have to agree.
static_assert(int{OVAD_SAMPLE_FMT_S16} == AV_SAMPLE_FMT_S16 && int{OVAD_SAMPLE_FMT_S32} == AV_SAMPLE_FMT_S32);

}  // namespace

// All that lives from one Init to the next.
class OVAudioDecoder::Stream {
 public:
  explicit Stream(StereoConverter converter) : converter_(std::move(converter)) {
    // So that even an empty buffer has an address.
    pcm_.reserve(1);
  }

  bool Open(const CodecRule& rule, int in_sample_rate);
  bool DecodeData(ByteView data);
  // No bytes ask the decoder to drain.
  bool Decode(uint8_t* data, int size);

  std::vector<uint8_t>& pcm() { return pcm_; }
  int pcm_sample_rate() const { return converter_.pcm_sample_rate(); }

 private:
  AVPtr<AVCodecContext> codec_context_;
  AVPtr<AVCodecParserContext> parser_;
  const AVPtr<AVPacket> packet_{av_packet_alloc()};
  const AVPtr<AVFrame> frame_{av_frame_alloc()};
  StereoConverter converter_;
  std::vector<uint8_t> padded_input_;
  std::vector<uint8_t> pcm_;
};

bool OVAudioDecoder::Stream::Open(const CodecRule& rule, int in_sample_rate) {
  const AVCodec* codec = avcodec_find_decoder(rule.id);
  if (!OVK_EXPECT(codec != nullptr)) return false;
  codec_context_.reset(avcodec_alloc_context3(codec));
  // packet_ and frame_ are allocated while the Stream is constructed, where a failure cannot be
  // returned, so they are checked here.
  if (!OVK_EXPECT(codec_context_ && packet_ && frame_)) return false;

  if (rule.framed) {
    parser_.reset(av_parser_init(rule.id));
    if (!OVK_EXPECT(parser_ != nullptr)) return false;
  } else {
    // Raw PCM carries no header, so the rate and channel layout must come from here before the
    // codec is opened.
    if (!OVK_EXPECT(in_sample_rate != 0)) return false;
    codec_context_->sample_rate = in_sample_rate;
    av_channel_layout_default(&codec_context_->ch_layout, StereoConverter::kChannels);
  }
  return OVK_EXPECT(avcodec_open2(codec_context_.get(), codec, nullptr) >= 0);
}

bool OVAudioDecoder::Stream::DecodeData(ByteView data) {
  // FFmpeg reads past the end of its input, and needs zeros there.
  padded_input_.assign(data.begin(), data.end());
  // assign has cut the size to the new data, so resize appends fresh zeros even if an earlier,
  // longer input used the same memory.
  padded_input_.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  // The view leaves out the padding, which must not be decoded as audio.
  MutableByteView rest(padded_input_.data(), data.size());
  if (!parser_) return OVK_EXPECT(Decode(rest.data(), static_cast<int>(rest.size())));

  // A stream joined in the middle begins with a broken frame, so only the last one decides.
  bool decoded = true;
  while (!rest.empty()) {
    uint8_t* packet = nullptr;
    int packet_size = 0;
    const int consumed =
        av_parser_parse2(parser_.get(), codec_context_.get(), &packet, &packet_size, rest.data(),
                         static_cast<int>(rest.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (!OVK_EXPECT(consumed >= 0)) return false;
    // A size of 0 means the parser needs more input before it has a whole frame, so `decoded`
    // keeps its last result. A bad frame followed by a good one gives true; the reverse gives
    // false.
    if (packet_size > 0) decoded = OVK_EXPECT(Decode(packet, packet_size));
    rest = rest.subspan(consumed);
  }
  return decoded;
}

bool OVAudioDecoder::Stream::Decode(uint8_t* data, int size) {
  packet_->data = data;
  packet_->size = size;
  if (const int result = avcodec_send_packet(codec_context_.get(), packet_.get()); !OVK_EXPECT(result >= 0)) {
    DebugLog::Output(DebugLog::ERROR, "OVAudioDecoder: send packet failed: %s\n",
                     AVErrorText(result).c_str());
    return false;
  }
  // One packet can yield several frames or none, so frames are taken until the codec asks for more
  // input (EAGAIN) or has been drained (EOF). Both are normal ends.
  while (true) {
    const int result = avcodec_receive_frame(codec_context_.get(), frame_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (!OVK_EXPECT(result >= 0) || !converter_.Convert(*frame_, pcm_)) return false;
  }
}

OVAudioDecoder::OVAudioDecoder() = default;

OVAudioDecoder::~OVAudioDecoder() = default;

bool OVAudioDecoder::Init(OVADCodec codec, OVADSampleFormat sample_format, int in_sample_rate,
                          int out_sample_rate) {
  const CodecRule* rule = std::ranges::find(kCodecs, codec, &CodecRule::codec);
  // Bad arguments are refused before stream_ is touched, so an earlier stream survives them. A
  // failure in Open comes after the replacement and leaves no stream.
  if (!OVK_EXPECT(rule != std::end(kCodecs)) ||
      !OVK_EXPECT(sample_format == OVAD_SAMPLE_FMT_S16 || sample_format == OVAD_SAMPLE_FMT_S32)) {
    return false;
  }
  stream_ = std::make_unique<Stream>(StereoConverter(avcodec_get_name(rule->id),
                                                     static_cast<AVSampleFormat>(sample_format),
                                                     in_sample_rate, out_sample_rate));
  if (!stream_->Open(*rule, in_sample_rate)) Term();
  return stream_ != nullptr;
}

void OVAudioDecoder::Term() { stream_.reset(); }

bool OVAudioDecoder::DecodeData(ByteView data) {
  return stream_ && (data.empty() || stream_->DecodeData(data));
}

// The empty packet puts the codec into draining, which releases the frames it still holds. It then
// accepts no more input until Init builds a new stream.
bool OVAudioDecoder::Flush() { return stream_ && stream_->Decode(nullptr, 0); }

void OVAudioDecoder::Drop(size_t num_bytes) {
  if (!stream_) return;
  auto& pcm = stream_->pcm();
  // The count is capped at what is there: with 10 bytes held, Drop(50) removes 10. The remaining
  // bytes move to the front, so PCMData has to be read again afterwards.
  pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(std::min(num_bytes, pcm.size())));
}

OVAudioDecoder::Format OVAudioDecoder::PCMDataFormat() const {
  const int sample_rate = stream_ ? stream_->pcm_sample_rate() : 0;
  // A rate of 0, from a missing stream or from the converter, gives a default Format instead of
  // one with channels but no rate.
  return sample_rate == 0 ? Format{} : Format{sample_rate, StereoConverter::kChannels};
}

size_t OVAudioDecoder::PCMDataSize() const { return stream_ ? stream_->pcm().size() : 0; }

// The pointer is borrowed from the stream's buffer, so decoding, Flush, Drop, Init or Term can
// make it stale.
const uint8_t* OVAudioDecoder::PCMData() const { return stream_ ? stream_->pcm().data() : nullptr; }

}  // namespace orvik
