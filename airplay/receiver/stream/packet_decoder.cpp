#include "airplay/receiver/stream/packet_decoder.h"

#include <algorithm>
#include <utility>

#include "airplay/receiver/wire/rtp_packets.h"

namespace airplay {

PacketDecoder::PacketDecoder(const StreamParameters& parameters, std::unique_ptr<AudioDecryptor> decryptor)
    : parameters_(parameters),
      decryptor_(std::move(decryptor)),
      decodeBuffer_(parameters.nodeBufferSize()),
      audioPacketBuffer_(parameters.nodeBufferSize() / sizeof(int16_t)) {}

OSStatus PacketDecoder::Initialize() {
  using enum AirPlayCompressionType;
  const AirPlayCompressionType compression = parameters_.compressionType;
  if (compression == kPCM) return kNoErr;
  const auto pcm = AirPlayAudioFormatToPCM(parameters_.audioFormat);
  if (!pcm || (compression != kALAC && compression != kAAC_LC)) return kUnsupportedErr;

  const AudioStreamBasicDescription source = {.mSampleRate = parameters_.sampleRate,
                                              .mFormatID = AirPlayCompressionTypeToAudioFormatID(compression),
                                              .mFramesPerPacket = parameters_.framesPerPacket,
                                              .mChannelsPerFrame = parameters_.channels};
  AP_RETURN_IF_ERROR(AudioConverter::New(source, *pcm, converter_));
  if (compression != kALAC) return kNoErr;
  return converter_->SetProperty(MakeALACMagicCookie(parameters_.framesPerPacket, *pcm));
}

std::span<const uint8_t> PacketDecoder::DecodePacket(std::span<const uint8_t> rtpPacket) {
  std::span<const uint8_t> payload = rtpPacket.subspan(kRTPHeaderSize);
  if (decryptor_) {
    constexpr size_t kTimestampOffset = 4;
    const auto timestampAndSource = rtpPacket.subspan(kTimestampOffset, kRTPHeaderSize - kTimestampOffset);
    size_t plainSize = 0;
    if (decryptor_->Decrypt(timestampAndSource, payload, decodeBuffer_, plainSize)) return {};
    payload = std::span(decodeBuffer_).first(plainSize);
  }

  const std::span output(reinterpret_cast<uint8_t*>(audioPacketBuffer_.data()), capacity());
  if (!converter_) return SwapPcm(payload, output);
  uint32_t frames = parameters_.framesPerPacket;
  if (converter_->FillComplexBuffer(payload, frames, output)) return {};
  return output.first(size_t{frames} * parameters_.bytesPerUnit());
}

void PacketDecoder::Reset() {
  if (converter_) converter_->Reset();
}

std::span<const uint8_t> PacketDecoder::SwapPcm(std::span<const uint8_t> bigEndian,
                                                std::span<uint8_t> output) const {
  const size_t size = bigEndian.size() - bigEndian.size() % parameters_.bytesPerUnit();
  if (size > output.size()) return {};
  const size_t width = parameters_.bitsPerSample / 8;
  for (size_t at = 0; at < size; at += width) {
    std::reverse_copy(&bigEndian[at], &bigEndian[at] + width, &output[at]);
  }
  return output.first(size);
}

}  // namespace airplay
