#pragma once

// Small audio files made in memory, and a way to run one through a decoder.

#include <cstdint>
#include <vector>

#include "spotify/playback/audio/decoders/audio_decoder.h"
#include "utility/bytes.h"

namespace orvik::spotify {

using Samples = std::vector<int16_t>;

// The shape of a FLAC file whose frames count themselves: see CounterFrame.
struct FlacShape {
  uint32_t frames = 0;
  uint32_t channels = 2;
  uint32_t bits = 16;
  uint32_t rate = 44100;
  bool seek_table = false;
};
Bytes MakeFlac(const FlacShape& shape);
// What that file decodes to from its start, and the number of the frame at `index` of such samples.
Samples Counter(uint32_t frames);
uint32_t CounterFrame(const Samples& samples, size_t index);

// A tone behind a metadata page that has the length but no seek table.
Bytes MakeVorbis(uint32_t frames, int channels = 2, long rate = 44100);

// Silent frames of 1152 samples at 320 kbit/s.
Bytes MakeMp3(int frames, bool mono = false, bool at_48_khz = false);

// Drives a decoder as the media delivery does, with an output that refuses every other offer.
class DecoderRun {
 public:
  DecoderRun(const AudioDecoderOps& ops, Bytes file)
      : file_(std::move(file)), decoder_(ops.init(1, file_.size())) {}

  AudioDecoder& decoder() { return *decoder_; }
  // Until the decoder has finished or failed. Returns what came out.
  Samples ToEnd();
  // Feeds until the decoder names a final offset, and continues from there.
  uint32_t Seek(uint32_t position_ms);

 private:
  void Step(Samples& out);

  const Bytes file_;
  const std::unique_ptr<AudioDecoder> decoder_;
  size_t offset_ = 0;
  bool refuse_ = false;
};

}  // namespace orvik::spotify
