// MP3 over libmpg123's feed interface. Length and seek offsets are estimates from the bitrate.

#include <mpg123.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "spotify/playback/audio/app_log.h"
#include "spotify/playback/audio/decoders/audio_decoder.h"
#include "spotify/playback/audio/decoders/bitstream_buffer.h"
#include "spotify/playback/audio/decoders/pending_pcm.h"
#include "utility/c_ptr.h"

namespace orvik::spotify {
namespace {

// The library buffers without limit, so it gets little at a time and the input stays in our buffer.
constexpr size_t kFeedSize = 512;
// Both limits count bytes fed to the library since the last accepted frame. Whatever precedes the
// first frame, an ID3v2 tag included, counts towards the larger one.
constexpr uint32_t kMaxGarbageBetweenFrames = 10240;
constexpr uint32_t kMaxGarbageBeforeFirstFrame = 4 * 1024 * 1024;

using Handle = CPtr<mpg123_handle, mpg123_delete>;

// Returns a handle that is ready to be fed, or null. All settings are made before the feed is
// opened, and a failure at any step releases the handle.
Handle OpenFeed() {
  Handle handle(mpg123_new(nullptr, nullptr));
  if (!handle) return nullptr;
  constexpr long kFlags = MPG123_QUIET | MPG123_FORCE_STEREO | MPG123_SKIP_ID3V2;  // Not MPG123_GAPLESS.
  constexpr long kAnyRate = 0;
  constexpr long kUnlimited = -1;
  // Clearing the format list first leaves 16-bit stereo as the sole output, at whatever rate the
  // stream has. TakeFrame relies on this when it reads the audio as left and right pairs, and it
  // judges the rate itself.
  const bool ready =
      mpg123_param(handle.get(), MPG123_FLAGS, kFlags, 0) == MPG123_OK &&
      mpg123_param(handle.get(), MPG123_RESYNC_LIMIT, kUnlimited, 0) == MPG123_OK &&
      mpg123_format_none(handle.get()) == MPG123_OK &&
      mpg123_format2(handle.get(), kAnyRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
      mpg123_open_feed(handle.get()) == MPG123_OK;
  return ready ? std::move(handle) : nullptr;
}

// The size, header included, of the ID3v2 tag that `bytes` begin with.
std::optional<uint32_t> Id3v2Size(std::span<const uint8_t> bytes) {
  constexpr size_t kHeaderSize = 10;
  constexpr size_t kSizeOffset = 6;
  if (bytes.size() < kHeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
    return std::nullopt;
  uint32_t size = 0;
  // The size is stored as four digits of 7 bits, highest first. The digits 0, 0, 2, 1 give 2 * 128
  // + 1 = 257, and with the 10 header bytes the result is 267.
  for (const uint8_t digit : bytes.subspan(kSizeOffset, kHeaderSize - kSizeOffset)) {
    // A digit with its top bit set cannot belong to a tag size, so the bytes are not taken for a
    // tag.
    if (digit & 0x80) return std::nullopt;
    size = size << 7 | digit;
  }
  return size + kHeaderSize;
}

uint32_t Saturate(uint64_t value) { return std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()); }

// Works entirely on the caller's thread: data() just stores input, and
// decode_and_output_to_audio_driver() feeds the library and decodes. A bitrate of 0 doubles as the
// mark that no frame has been accepted yet.
class Mp3Decoder final : public AudioDecoder {
 public:
  Mp3Decoder(Handle handle, uint32_t stream_size) : handle_(std::move(handle)), audio_bytes_(stream_size) {}

  size_t data(std::span<const uint8_t> bytes, uint32_t /*byte_offset*/) override {
    // Looked for until it is found or the first frame is accepted. The tag header has to lie at
    // the start of one piece to be recognised.
    if (!id3v2_size_ && bitrate_kbps_ == 0) {
      id3v2_size_ = Id3v2Size(bytes);
      if (id3v2_size_) APP_LOG(kLogInfo, "ID3v2 header size is %u bytes", *id3v2_size_);
    }
    // May take part of `bytes`; the caller learns from the count where to continue.
    return input_.fill(bytes, false);
  }

  void end_data() override { input_.fill({}, true); }

  // Decodes a step at a time, and just when the earlier samples are gone, so that a frame finds
  // room in pcm_. Below the decoding threshold it waits for more input, unless the end of the
  // stream is known.
  void decode_and_output_to_audio_driver(const PcmOutput& output) override {
    while (pcm_.Drain(output) && !error_ && !exhausted_ && input_.enough_data_for_decoding()) DecodeFrame();
  }

  // Bitrate, tag size and audio size survive, so seek() and the track length keep working.
  // Clearing exhausted_ lets decoding resume after the end had been reached.
  void flush() override {
    pcm_.clear();
    input_.clear();
    bytes_without_output_ = 0;
    exhausted_ = false;
    // Opening the feed again discards the compressed data that the library still holds from the
    // old position.
    if (mpg123_open_feed(handle_.get()) != MPG123_OK) error_ = true;
  }

  SeekAnswer seek(uint32_t position_ms) override {
    if (bitrate_kbps_ == 0) {
      APP_LOG(kLogInfo,
              "Can't seek. Some or few Sample format information is not available: bitrate: %d, channels:%d, "
              "sample_rate: %d.",
              0, 0, 0);
      return {};
    }
    // Kilobits per second are bits per millisecond, so dividing by 8 gives bytes: 30000 ms at 320
    // kbps is 1200000. The product is 64 bits wide, and Saturate caps what does not fit the
    // answer.
    uint64_t offset = uint64_t{position_ms} * bitrate_kbps_ / 8;
    if (id3v2_size_) {
      APP_LOG(kLogInfo, "Adding header size: %d", *id3v2_size_);
      offset += *id3v2_size_;
    }
    APP_LOG(kLogInfo, "Calculated seek offset: %d", Saturate(offset));
    return {SeekResult::SEEK_FINAL, Saturate(offset)};
  }

  bool finished() const override { return exhausted_ && pcm_.empty() && !error_; }
  uint32_t track_length_ms() const override {
    // The inverse of the seek formula: 9600000 bytes at 320 kbps last 240000 ms. With a variable
    // bitrate the estimate moves with the latest frame.
    return bitrate_kbps_ == 0 ? 0 : Saturate(uint64_t{audio_bytes_} * 8 / bitrate_kbps_);
  }
  int get_error() const override { return error_; }

 private:
  void DecodeFrame() {
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    switch (mpg123_decode_frame(handle_.get(), nullptr, &audio, &bytes)) {
      case MPG123_OK:
        TakeFrame({reinterpret_cast<const int16_t*>(audio), bytes / sizeof(int16_t)});
        break;
      case MPG123_NEW_FORMAT:
        // The library announces a format without delivering audio; the next call goes on with the
        // frame.
        break;
      default:
        // Also after an error: the library finds the next frame itself, and the garbage limits end the
        // search.
        Feed();
    }
  }

  void TakeFrame(std::span<const int16_t> samples) {
    mpg123_frameinfo frame{};
    // The samples lie in the library's own buffer, so they must be copied into pcm_ before the
    // next decoding call.
    if (mpg123_info(handle_.get(), &frame) != MPG123_OK) return;
    if (frame.rate != static_cast<long>(kOutputFormat.sample_rate)) {
      // In a stream that has been playable, this is garbage that looks like a frame.
      if (bitrate_kbps_ == 0) {
        APP_LOG(kLogError, "Unsupported sample rate %ld", frame.rate);
        error_ = true;
      }
      // bytes_without_output_ is left to grow here, so a run of such frames still reaches the
      // garbage limit.
      return;
    }
    // Has to precede the bitrate assignment, which ends the state before the first frame. With
    // 5000000 bytes and a first frame at 200000, 4800000 remain. The clamp turns a negative error
    // result into 0 and keeps the unsigned size from wrapping.
    if (bitrate_kbps_ == 0) {
      audio_bytes_ -= std::clamp<int64_t>(mpg123_framepos(handle_.get()), 0, audio_bytes_);
    }
    // At least 1, because 0 would mean that no frame has been seen and would be a divisor in
    // track_length_ms().
    bitrate_kbps_ = std::max(frame.bitrate, 1);
    bytes_without_output_ = 0;
    // Advances by one left and right pair; an odd last sample or frames beyond the free room are
    // dropped.
    for (size_t i = 0; i + 1 < samples.size() && pcm_.free_frames() > 0; i += 2) {
      pcm_.Append(samples[i], samples[i + 1]);
    }
  }

  void Feed() {
    if (bytes_without_output_ >
        (bitrate_kbps_ != 0 ? kMaxGarbageBetweenFrames : kMaxGarbageBeforeFirstFrame)) {
      APP_LOG(kLogInfo, "Decoder did not produce data after %u bytes", bytes_without_output_);
      error_ = true;
    } else if (input_.is_empty()) {
      // DecodeFrame runs only with enough input or after the last bytes, so an empty buffer here
      // means the end and not a delay.
      EndOfFile();
    } else {
      const auto piece = input_.begin_read().first(std::min(input_.get_fill_level(), kFeedSize));
      if (mpg123_feed(handle_.get(), piece.data(), piece.size()) != MPG123_OK) error_ = true;
      // Comes after the feed, because `piece` is a view into input_.
      input_.end_read(piece.size());
      bytes_without_output_ += piece.size();
    }
  }

  void EndOfFile() {
    long unused_bytes = 0;
    mpg123_getstate(handle_.get(), MPG123_BUFFERFILL, &unused_bytes, nullptr);
    // Leftover bytes, such as a cut-off last frame, are logged and do not fail the stream.
    if (unused_bytes > 0) {
      APP_LOG(kLogInfo, "Insufficient data");
      APP_LOG(kLogError, "End of file reached but need more data to decode");
    }
    exhausted_ = true;
    if (bitrate_kbps_ == 0) error_ = true;  // Not one frame.
  }

  Handle handle_;
  BitstreamBuffer input_;
  PendingPcm<4096> pcm_;
  uint32_t audio_bytes_;       // The file without what precedes its first frame.
  uint32_t bitrate_kbps_ = 0;  // Of the last frame; 0 before the first.
  std::optional<uint32_t> id3v2_size_;
  uint32_t bytes_without_output_ = 0;
  bool exhausted_ = false;  // The library has decoded all that it was fed, and no more will come.
  bool error_ = false;
};

std::unique_ptr<AudioDecoder> Create(uint32_t /*stream_id*/, uint32_t stream_size) {
  Handle handle = OpenFeed();
  return handle ? std::make_unique<Mp3Decoder>(std::move(handle), stream_size) : nullptr;
}

}  // namespace

const AudioDecoderOps mp3_audio_decoder{"MP3", MediaFormat::kMp3, Create};

}  // namespace orvik::spotify
