/*
 * Decodes AAC or ALAC packets to PCM, keeping the sample rate and the channel count. New opens the
 * AAC decoder at once, since its configuration follows from the source format, while the ALAC
 * decoder waits for the cookie passed to SetProperty. Until a decoder is open, FillComplexBuffer
 * returns kStateErr. An ALAC packet that the decoder calls malformed is tried again with an end
 * tag added.
 */
#include "airplay/receiver/audio/audio_converter.h"

#include <algorithm>

#include "airplay/receiver/log_categories.h"
#include "utility/bytes.h"

namespace airplay {
namespace {

constexpr uint32_t kAACFramesPerPacket = 1024;
constexpr uint32_t kAACObjectTypeLC = 2;
// The position in this table is the frequency index that OpenAAC writes into the configuration, so
// the order must not change.
constexpr uint32_t kAACSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};

constexpr size_t kALACAtomHeaderSize = 12;  // Size, type and version, which the decoder skips.
constexpr size_t kMaxALACPacketSize = 32 * 1024;

}  // namespace

// Writes 24 bytes, with the multi-byte fields big-endian. The order of the calls is the layout of
// the cookie.
ALACMagicCookie MakeALACMagicCookie(uint32_t framesPerPacket, const AudioStreamBasicDescription& pcm) {
  constexpr uint8_t kCompatibleVersion = 0;
  constexpr uint8_t kRiceHistoryMultiplier = 40, kRiceInitialHistory = 10, kRiceLimit = 14;
  constexpr uint16_t kMaxRun = 255;

  ALACMagicCookie cookie{};
  orvik::ByteWriter writer(cookie);
  writer.Big<uint32_t>(framesPerPacket);
  writer.U8(kCompatibleVersion);
  writer.U8(static_cast<uint8_t>(pcm.mBitsPerChannel));
  writer.U8(kRiceHistoryMultiplier);
  writer.U8(kRiceInitialHistory);
  writer.U8(kRiceLimit);
  writer.U8(static_cast<uint8_t>(pcm.mChannelsPerFrame));
  writer.Big<uint16_t>(kMaxRun);
  writer.Zeros(2 * sizeof(uint32_t));  // The largest packet and the bit rate are unknown.
  writer.Big<uint32_t>(pcm.mSampleRate);
  return cookie;
}

OSStatus AudioConverter::New(const AudioStreamBasicDescription& source,
                             const AudioStreamBasicDescription& destination,
                             std::unique_ptr<AudioConverter>& converter) {
  if (destination.mFormatID != kAudioFormatLinearPCM || destination.mSampleRate != source.mSampleRate ||
      destination.mChannelsPerFrame != source.mChannelsPerFrame) {
    return kUnsupportedErr;
  }
  AP_LOG(gConverterLog, kLogLevelNotice, "Creating AudioConverter from:%{asbd}\nto:%{asbd}\n", &source,
         &destination);

  auto created = std::make_unique<AudioConverter>();
  created->sourceFormatID_ = source.mFormatID;
  // Above 16 bits a sample takes three bytes in the output, otherwise two.
  created->layout_ = {source.mChannelsPerFrame, destination.mBitsPerChannel > 16 ? 3u : 2u};
  if (source.mFormatID == kAudioFormatMPEG4AAC) {
    AP_RETURN_IF_ERROR(created->OpenAAC(source.mSampleRate));
  } else if (source.mFormatID == kAudioFormatAppleLossless) {
    // One byte more than the largest packet, for the one that DecodeUnterminatedALAC appends, so
    // that decoding does not reallocate.
    created->repaired_.reserve(kMaxALACPacketSize + 1);
  } else {
    return kUnsupportedErr;
  }
  // The caller's pointer is replaced only on success.
  converter = std::move(created);
  return kNoErr;
}

OSStatus AudioConverter::SetProperty(std::span<const uint8_t> cookie) {
  if (sourceFormatID_ != kAudioFormatAppleLossless) return kUnsupportedErr;
  if (cookie.empty()) return kParamErr;
  if (cookie.size() != ALACMagicCookie().size()) return kSizeErr;

  std::vector<uint8_t> atom(kALACAtomHeaderSize + cookie.size());
  std::copy(cookie.begin(), cookie.end(), atom.begin() + kALACAtomHeaderSize);
  // A further cookie replaces the decoder. If opening fails there is none, and FillComplexBuffer
  // refuses packets until a cookie works.
  codec_ = Codec::Open(Codec::Kind::kALAC, atom, layout_);
  return codec_ ? kNoErr : kParamErr;
}

// `frames` comes in as the number of frames the caller has room for.
OSStatus AudioConverter::FillComplexBuffer(std::span<const uint8_t> packet, uint32_t& frames,
                                           std::span<uint8_t> output) {
  if (!codec_) return kStateErr;
  // An AAC packet holds 1024 frames, so less room is refused before decoding.
  if (sourceFormatID_ == kAudioFormatMPEG4AAC && frames < kAACFramesPerPacket) return kSizeErr;

  // For 352 frames of 16-bit stereo this leaves at most 352 * 2 * 2 = 1408 bytes.
  output = output.first(std::min(output.size(), size_t{frames} * layout_.channels * layout_.bytesPerSample));
  const OSStatus err = codec_->Decode(packet, output, frames);
  if (err != kMalformedErr) return err;
  return sourceFormatID_ == kAudioFormatMPEG4AAC ? kUnknownErr
                                                 : DecodeUnterminatedALAC(packet, frames, output);
}

// An AAC converter has a decoder from New onwards, whereas codec_ may still be null for ALAC.
void AudioConverter::Reset() {
  // ALAC packets stand alone.
  if (sourceFormatID_ == kAudioFormatMPEG4AAC) codec_->Flush();
}

OSStatus AudioConverter::OpenAAC(uint32_t sampleRate) {
  if (layout_.channels < 1 || layout_.channels > 2) {
    AP_LOG(gConverterLog, kLogLevelError, "Unsupported # Channels: %u\n", layout_.channels);
    return kUnknownErr;
  }
  const auto* rate = std::find(std::begin(kAACSampleRates), std::end(kAACSampleRates), sampleRate);
  if (rate == std::end(kAACSampleRates)) {
    AP_LOG(gConverterLog, kLogLevelError, "Unsupported SampleRate:%d", sampleRate);
    return kUnknownErr;
  }

  const auto frequencyIndex = static_cast<uint32_t>(rate - kAACSampleRates);
  uint8_t audioSpecificConfig[2];
  // Five bits of object type, four of frequency index and four of channels, then three zero bits.
  // For 44100 Hz stereo the index is 4, which gives 0x1210.
  orvik::StoreBig<uint32_t, 2>(audioSpecificConfig,
                               kAACObjectTypeLC << 11 | frequencyIndex << 7 | layout_.channels << 3);
  codec_ = Codec::Open(Codec::Kind::kAAC, audioSpecificConfig, layout_);
  return codec_ ? kNoErr : kUnknownErr;
}

// Some senders stop after the last sample, without the end tag (three one-bits) that the decoder insists
// on. It belongs somewhere in the zero bits that pad the last byte. Placed too late it is preceded by a
// zero and refused, so the first place that works, from the end backwards, is the right one.
OSStatus AudioConverter::DecodeUnterminatedALAC(std::span<const uint8_t> packet, uint32_t& frames,
                                                std::span<uint8_t> output) {
  if (packet.empty() || packet.size() > kMaxALACPacketSize) return kMalformedErr;
  repaired_.assign(packet.begin(), packet.end());
  // Supplies the rest of the end tag when it begins in the final bits of the packet's last byte.
  repaired_.push_back(UINT8_MAX);
  // Taken after push_back, which could have moved the storage.
  uint8_t& lastByte = repaired_[packet.size() - 1];
  // Each round sets one more low bit, until decoding gives another result than kMalformedErr or
  // the next bit is already a one and so belongs to the data. A last byte of 0xA0 is tried as A0,
  // A1, A3, A7, AF and BF; then bit 0x20 stops the search. A zero byte takes up to nine attempts.
  for (unsigned padding = 1;; padding <<= 1) {
    const OSStatus err = codec_->Decode(repaired_, output, frames);
    if (err != kMalformedErr || padding > UINT8_MAX || (lastByte & padding)) return err;
    lastByte |= padding;
  }
}

}  // namespace airplay
