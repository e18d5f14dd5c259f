#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "airplay/support/base/status.h"

namespace airplay {

// Cuts the byte stream of a buffered connection into packets. Each is preceded by a 16-bit big-endian
// length that counts itself. The caller reads into wanted(), reports with Advance(), and once a packet is
// complete takes packet() and calls Next(). Not thread-safe.
class BufferedAudioMachine {
 public:
  explicit BufferedAudioMachine(size_t maxPacketSize);

  // Empty while a complete packet waits.
  std::span<uint8_t> wanted();

  // kSizeErr announces a packet that is too large and will be skipped. After kMalformedErr the framing is
  // lost, and the connection with it.
  OSStatus Advance(size_t count);

  bool hasPacket() const { return state_ == State::kProcessPacket; }
  std::span<const uint8_t> packet() const { return std::span(buffer_).first(packetLength_); }
  void Next();

 private:
  enum class State { kReadingPacketLength, kReadingPacket, kSkippingPacket, kProcessPacket };

  OSStatus BeginPacket();

  State state_ = State::kReadingPacketLength;
  std::array<uint8_t, 2> lengthField_{};
  std::vector<uint8_t> buffer_;
  size_t packetLength_ = 0;
  size_t done_ = 0;  // Bytes of the length field or the packet so far.
};

}  // namespace airplay
