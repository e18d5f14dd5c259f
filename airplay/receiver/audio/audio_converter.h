#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "airplay/receiver/audio/audio_format.h"
#include "airplay/receiver/audio/codec.h"
#include "airplay/support/base/status.h"

namespace airplay {

// The parameters of an ALAC stream, as senders and files carry them.
using ALACMagicCookie = std::array<uint8_t, 24>;

ALACMagicCookie MakeALACMagicCookie(uint32_t framesPerPacket, const AudioStreamBasicDescription& pcm);

// Decodes AAC-LC or ALAC into linear PCM of the same rate and channels. One thread at a time.
class AudioConverter {
 public:
  static OSStatus New(const AudioStreamBasicDescription& source,
                      const AudioStreamBasicDescription& destination,
                      std::unique_ptr<AudioConverter>& converter);

  // Gives an ALAC converter its magic cookie, without which it cannot decode.
  OSStatus SetProperty(std::span<const uint8_t> cookie);

  // Decodes one packet. `frames` says how many the caller has room for, and then how many there are.
  OSStatus FillComplexBuffer(std::span<const uint8_t> packet, uint32_t& frames, std::span<uint8_t> output);

  // For a jump in the stream.
  void Reset();

 private:
  OSStatus OpenAAC(uint32_t sampleRate);
  OSStatus DecodeUnterminatedALAC(std::span<const uint8_t> packet, uint32_t& frames,
                                  std::span<uint8_t> output);

  uint32_t sourceFormatID_ = 0;
  Codec::Layout layout_;
  std::unique_ptr<Codec> codec_;
  std::vector<uint8_t> repaired_;  // Room for an ALAC packet and the end tag that it lacks.
};

}  // namespace airplay
