#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "airplay/receiver/audio/audio_converter.h"
#include "airplay/receiver/audio/audio_decryptor.h"
#include "airplay/receiver/wire/stream_parameters.h"
#include "airplay/support/base/status.h"

namespace airplay {

// Decrypts and decodes a stream's packets into little-endian PCM, one at a time and always into the same
// buffer. Packets wait in their wire form, so only what is played costs any work. Not thread-safe.
class PacketDecoder {
 public:
  // Without a decryptor the stream is taken in clear.
  PacketDecoder(const StreamParameters& parameters, std::unique_ptr<AudioDecryptor> decryptor);

  // kUnsupportedErr for a compression other than PCM, ALAC and AAC-LC.
  OSStatus Initialize();

  // Whole frames, valid until the next call; none when the packet is damaged or forged.
  std::span<const uint8_t> DecodePacket(std::span<const uint8_t> rtpPacket);

  void Reset();

  // The buffer that DecodePacket fills, as 16-bit samples, and its size in bytes.
  std::span<const int16_t> samples() const { return audioPacketBuffer_; }
  size_t capacity() const { return samples().size_bytes(); }

 private:
  std::span<const uint8_t> SwapPcm(std::span<const uint8_t> bigEndian, std::span<uint8_t> output) const;

  const StreamParameters parameters_;
  const std::unique_ptr<AudioDecryptor> decryptor_;
  std::unique_ptr<AudioConverter> converter_;  // None for PCM.
  std::vector<uint8_t> decodeBuffer_;
  std::vector<int16_t> audioPacketBuffer_;
};

}  // namespace airplay
