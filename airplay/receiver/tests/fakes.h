#pragma once

#include <vector>

#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/support/base/bytes.h"
#include "utility/bytes.h"

namespace airplay {

// A sender's clock that runs off the up-ticks it is asked about, and notes what is done to it.
class FakeClock : public AirTunesClock {
 public:
  AirTunesClockClass Class() const override { return kAirTunesClockPTP; }

  bool Adjust(int64_t offsetNanos, bool reset) override {
    adjustments.push_back(offsetNanos);
    // Echoes the caller's choice, so no offset is ever judged too large here.
    return reset;
  }

  AirTunesTime GetNetworkTime() const override { return UpTicksToNetworkTime(0); }

  AirTunesTime UpTicksToNetworkTime(uint64_t ticks) const override {
    // Ticks count as nanoseconds. By default 500,000,000 ticks give 1000.5 s: whole is 1000 and
    // the fraction is half of 2^64.
    const double seconds = static_cast<double>(ticks) * 1e-9 * speed + epoch;
    const auto whole = static_cast<int32_t>(seconds);
    return {timelineID, whole, static_cast<uint64_t>((seconds - whole) * 0x1p64)};
  }

  OSStatus NetTimeToUpTicks(const AirTunesTime&, uint64_t&) const override { return kUnsupportedErr; }

  double speed = 1;
  double epoch = 1000;
  uint64_t timelineID = 0;
  std::vector<int64_t> adjustments;
  std::vector<std::string> peerChanges;

 private:
  OSStatus AddPeer(const std::string&, const sockaddr_ip& address) override { return Note("+", address); }
  OSStatus RemovePeer(const std::string&, const sockaddr_ip& address) override { return Note("-", address); }

  OSStatus Note(const char* change, const sockaddr_ip& address) {
    peerChanges.push_back(change + AirPlayNetworkAddress{address}.CopyStringRepresentation());
    return kNoErr;
  }
};

inline Bytes MakeRTPPacket(uint32_t seq, uint32_t ts, ByteView payload) {
  Bytes packet;
  auto writer = orvik::ByteWriter::Appending(packet);
  writer.U8(0x80);
  // The sequence takes three bytes, for streams that count in 24 bits; a 16-bit number leaves the
  // first of them zero. The header comes to 1 + 3 + 4 + 4 = 12 bytes.
  writer.Big<uint32_t, 3>(seq);
  writer.Big<uint32_t>(ts);
  writer.Big<uint32_t>(0);
  writer.Put(payload);
  return packet;
}

}  // namespace airplay
