#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "airplay/receiver/audio/audio_format.h"
#include "airplay/receiver/wire/serial_number.h"

namespace airplay {

// The "type" of a stream description.
enum class AirPlayStreamType : uint32_t {
  kInvalid = 0,
  kRealtimeAudio = 96,   // One RTP packet to a UDP datagram, played a fraction of a second later.
  kBufferedAudio = 103,  // Length-prefixed RTP packets over TCP, sent far ahead of time.
  kRemoteControl = 130,
};

constexpr bool IsAudioStream(AirPlayStreamType type) {
  return type == AirPlayStreamType::kRealtimeAudio || type == AirPlayStreamType::kBufferedAudio;
}

// What SETUP has fixed about an audio stream.
struct StreamParameters {
  AirPlayStreamType type = AirPlayStreamType::kRealtimeAudio;
  AirPlayAudioFormat audioFormat = kAirPlayAudioFormat_ALAC_44KHz_16Bit_Stereo;
  AirPlayCompressionType compressionType = AirPlayCompressionType::kALAC;
  uint32_t sampleRate = 44100;
  uint32_t channels = 2;
  uint32_t bitsPerSample = 16;
  uint32_t framesPerPacket = 352;
  uint32_t minLatency = 0;      // In samples.
  bool redundantAudio = false;  // The sender repeats packets unasked, so none is ever requested.
  size_t poolSize = 0;          // Bytes of packets that a buffered stream may hold.

  bool buffered() const { return type == AirPlayStreamType::kBufferedAudio; }
  SequenceSpace sequenceSpace() const { return buffered() ? kBufferedSequence : kRealtimeSequence; }
  uint32_t bytesPerUnit() const { return channels * bitsPerSample / 8; }

  // The largest packet: raw frames, with slack for a sender's own rate correction and for framing.
  size_t nodeBufferSize() const {
    constexpr uint32_t kUdpPayloadSize = 1472;
    constexpr uint32_t kRtpHeader = 12;
    return std::max(kUdpPayloadSize, bytesPerUnit() * (framesPerPacket + framesPerPacket / 441 + 16)) +
           kRtpHeader;
  }
};

// A place in a stream.
struct AirPlayFlushPoint {
  uint32_t seq = 0;
  uint32_t ts = 0;
};

}  // namespace airplay
