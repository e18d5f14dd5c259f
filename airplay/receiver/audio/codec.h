#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "airplay/support/base/status.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace airplay {

// One of libavcodec's audio decoders, turning single packets into interleaved little-endian PCM.
// Not thread-safe.
class Codec {
 public:
  enum class Kind { kAAC, kALAC };

  struct Layout {
    uint32_t channels = 0;
    uint32_t bytesPerSample = 0;  // 2 or 3.
  };

  // `configuration` is the codec's out-of-band header. Null when the decoder refuses it.
  static std::unique_ptr<Codec> Open(Kind kind, std::span<const uint8_t> configuration, Layout layout);

  // kMalformedErr for a packet that does not decode, kSizeErr when its frames do not fit.
  OSStatus Decode(std::span<const uint8_t> packet, std::span<uint8_t> output, uint32_t& frames);

  // Forgets what earlier packets left behind.
  void Flush();

 private:
  struct Free {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
  };

  OSStatus Interleave(std::span<uint8_t> output) const;

  Layout layout_;
  std::unique_ptr<AVCodecContext, Free> context_;
  std::unique_ptr<AVFrame, Free> frame_;
  std::unique_ptr<AVPacket, Free> packet_;
};

}  // namespace airplay
