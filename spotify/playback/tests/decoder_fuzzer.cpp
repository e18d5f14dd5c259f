// One byte picks the decoder, sixteen script how the file is split, sought in and flushed, the rest is the
// file. The decoder must come to an end.

#include <algorithm>
#include <thread>

#include "spotify/playback/audio/decoders/audio_decoder.h"
#include "utility/bytes.h"
#include "utility/expect.h"

namespace orvik::spotify {
namespace {

constexpr size_t kScriptLength = 16;
// A few bytes of FLAC can stand for hours of silence.
constexpr size_t kMaxSamples = 1 << 20;

void Run(AudioDecoder& decoder, ByteView script, ByteView file) {
  size_t offset = 0;
  size_t samples_taken = 0;
  const auto step = [&](size_t piece) {
    if (offset < file.size())
      offset += decoder.data(file.subspan(offset, std::min(piece, file.size() - offset)), offset);
    decoder.decode_and_output_to_audio_driver(
        [&](std::span<const int16_t> samples, const SampleFormat& format) {
          OVK_ASSERT(format == kOutputFormat && samples.size() % 2 == 0);
          samples_taken += samples.size();
          return piece % 3 == 0 ? 0 : samples.size();
        });
    std::this_thread::yield();
  };

  for (const uint8_t action : script) {
    if (action < 0xE0) {
      step(action * 18 + 1);
    } else if (action == 0xFF) {
      decoder.flush();
    } else if (const SeekAnswer answer = decoder.seek((action - 0xE0) * 50);
               answer.result == SeekResult::SEEK_FINAL) {
      decoder.flush();
      offset = answer.byte_offset;
    }
  }
  while (!decoder.finished() && decoder.get_error() == 0 && samples_taken < kMaxSamples) {
    if (offset >= file.size()) decoder.end_data();
    step(4096);
  }
  decoder.track_length_ms();
}

}  // namespace
}  // namespace orvik::spotify

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik::spotify;
  const AudioDecoderOps* const kDecoders[] = {&vorbis_audio_decoder, &mp3_audio_decoder, &flac_audio_decoder};
  orvik::ByteReader reader({data, size});
  const AudioDecoderOps& ops = *kDecoders[reader.U8() % std::size(kDecoders)];
  const orvik::ByteView script = reader.Take(kScriptLength);
  Run(*ops.init(1, reader.remaining()), script, reader.rest());
  return 0;
}
