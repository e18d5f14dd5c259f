#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "spotify/playback/protocol/media_format.h"

namespace orvik::spotify {

// The shape of decoded audio. Samples are always signed 16-bit and interleaved, and a count of samples
// includes every channel.
struct SampleFormat {
  uint32_t channels = 0;
  uint32_t sample_rate = 0;

  bool operator==(const SampleFormat&) const = default;
};

// The only format that the sink plays. Decoders double mono and refuse everything else.
inline constexpr SampleFormat kOutputFormat{.channels = 2, .sample_rate = 44100};

constexpr bool CanPlay(const SampleFormat& source) {
  return source.sample_rate == kOutputFormat.sample_rate && source.channels >= 1 &&
         source.channels <= kOutputFormat.channels;
}

// Receives PCM and returns how many of the samples it took. The rest are offered again later.
using PcmOutput = std::function<size_t(std::span<const int16_t>, const SampleFormat&)>;

enum class SeekResult {
  SEEK_NEED_DATA = 0,     // Feed more of the file, then ask again.
  SEEK_INTERMEDIATE = 1,  // Download from the offset, then ask again.
  SEEK_FINAL = 2,         // Download from the offset.
};

// Where in the file a time position lies.
struct SeekAnswer {
  SeekResult result = SeekResult::SEEK_NEED_DATA;
  uint32_t byte_offset = 0;
};

// Decodes one compressed stream. All calls come from one thread and none of them blocks.
class AudioDecoder {
 public:
  AudioDecoder() = default;
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;
  virtual ~AudioDecoder() = default;

  // Feeds the bytes that lie at `byte_offset` of the file. Returns how many were taken.
  virtual size_t data(std::span<const uint8_t> bytes, uint32_t byte_offset) = 0;
  // No more bytes will come.
  virtual void end_data() = 0;
  // Decodes until the input runs short or `output` refuses.
  virtual void decode_and_output_to_audio_driver(const PcmOutput& output) = 0;
  // Drops buffered input and PCM. The next bytes may come from anywhere in the file.
  virtual void flush() = 0;
  virtual SeekAnswer seek(uint32_t position_ms) = 0;

  // Every sample of the stream has been taken by the output.
  virtual bool finished() const = 0;
  // 0 while unknown.
  virtual uint32_t track_length_ms() const = 0;
  // Non-zero once the stream cannot be decoded any further.
  virtual int get_error() const = 0;
  SampleFormat get_sample_format() const { return kOutputFormat; }
};

// One kind of decoder.
struct AudioDecoderOps {
  const char* name;
  MediaFormat format;
  // Creates the decoder for one stream; null when that fails.
  std::unique_ptr<AudioDecoder> (*init)(uint32_t stream_id, uint32_t stream_size);

  bool supports(MediaFormat wanted) const;
};

extern const AudioDecoderOps vorbis_audio_decoder;
extern const AudioDecoderOps mp3_audio_decoder;
extern const AudioDecoderOps flac_audio_decoder;

}  // namespace orvik::spotify
