#include "airplay/receiver/stream/buffered_audio_machine.h"

#include <algorithm>

namespace airplay {

BufferedAudioMachine::BufferedAudioMachine(size_t maxPacketSize) : buffer_(maxPacketSize) {}

std::span<uint8_t> BufferedAudioMachine::wanted() {
  switch (state_) {
    case State::kReadingPacketLength:
      return std::span(lengthField_).subspan(done_);
    case State::kReadingPacket:
      return std::span(buffer_).subspan(done_, packetLength_ - done_);
    case State::kSkippingPacket:
      return std::span(buffer_).first(std::min(buffer_.size(), packetLength_ - done_));
    case State::kProcessPacket:
      break;
  }
  return {};
}

OSStatus BufferedAudioMachine::Advance(size_t count) {
  done_ += count;
  if (state_ == State::kReadingPacketLength) return done_ == lengthField_.size() ? BeginPacket() : kNoErr;
  if (done_ < packetLength_) return kNoErr;
  if (state_ == State::kSkippingPacket) {
    Next();
  } else {
    state_ = State::kProcessPacket;
  }
  return kNoErr;
}

void BufferedAudioMachine::Next() {
  state_ = State::kReadingPacketLength;
  packetLength_ = 0;
  done_ = 0;
}

OSStatus BufferedAudioMachine::BeginPacket() {
  const size_t length = size_t{lengthField_[0]} << 8 | lengthField_[1];
  done_ = 0;
  if (length < lengthField_.size()) return kMalformedErr;
  packetLength_ = length - lengthField_.size();
  if (packetLength_ > buffer_.size()) {
    state_ = State::kSkippingPacket;
    return kSizeErr;
  }
  state_ = packetLength_ == 0 ? State::kProcessPacket : State::kReadingPacket;
  return kNoErr;
}

}  // namespace airplay
