#pragma once

#include <cstdint>
#include <optional>

#include "airplay/support/base/audio_format.h"
#include "airplay/support/base/bytes.h"

namespace airplay {

// One bit for each format that a sender can name.
using AirPlayAudioFormat = uint64_t;

inline constexpr AirPlayAudioFormat kAirPlayAudioFormat_PCM_44KHz_16Bit_Stereo = 1 << 11;
inline constexpr AirPlayAudioFormat kAirPlayAudioFormat_ALAC_44KHz_16Bit_Stereo = 1 << 18;
inline constexpr AirPlayAudioFormat kAirPlayAudioFormat_AAC_LC_44KHz_Stereo = 1 << 22;

// The "ct" of a stream description.
enum class AirPlayCompressionType : uint32_t {
  kUndefined = 0,
  kPCM = 1,
  kALAC = 2,
  kAAC_LC = 4,
  kAAC_ELD = 8,
  kOpus = 32,
};

inline constexpr uint32_t kAudioFormatLinearPCM = FourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatAppleLossless = FourCharCode("alac");
inline constexpr uint32_t kAudioFormatMPEG4AAC = FourCharCode("aac ");
inline constexpr uint32_t kAudioFormatMPEG4AAC_ELD = FourCharCode("aace");
inline constexpr uint32_t kAudioFormatOpus = FourCharCode("opus");

// A format as it is sent. The description of a compressed one has no sample width, so that stands apart.
struct AudioFormatDescription {
  AudioStreamBasicDescription asbd;
  uint32_t bitsPerSample = 0;
};

// Both answer nothing for a value that is not exactly one known format.
std::optional<AudioFormatDescription> AirPlayAudioFormatToASBD(AirPlayAudioFormat format);
std::optional<AudioStreamBasicDescription> AirPlayAudioFormatToPCM(AirPlayAudioFormat format);

// The name in logs, such as "ALAC/44100/16/2".
const char* AirPlayAudioFormatToString(AirPlayAudioFormat format);

// Zero and kUndefined stand for what has no counterpart.
uint32_t AirPlayCompressionTypeToAudioFormatID(AirPlayCompressionType type);
AirPlayCompressionType AudioFormatIDToAirPlayCompressionType(uint32_t formatID);

}  // namespace airplay
