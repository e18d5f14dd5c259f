#pragma once

#include <cstdint>
#include <optional>

#include "airplay/receiver/clock/airtunes_time.h"
#include "airplay/receiver/stream/playout_clock.h"
#include "airplay/receiver/wire/rtp_packets.h"

namespace airplay {

// The NTP-style timing model: about once a second the sender announces which RTP time belongs to which
// network time, and the offsets that follow from that are averaged and steered for. Not thread-safe.
class AnnounceTimeline {
 public:
  explicit AnnounceTimeline(PlayoutClock& playout) : playout_(playout) {}

  // Keeps the announcement for the next read, which alone knows the output's sample time.
  void Announce(const RTCPTimeAnnouncePacket& announce) { pending_ = announce; }
  bool pending() const { return pending_.has_value(); }

  // Works in the pending announcement, given that `sampleTime` is heard at `networkTime`. `starved` says
  // that all the audio that came due since the last one was too late to be heard; `heard`, that a packet has
  // been heard since the stream began or was flushed.
  void ProcessTimeAnnounce(uint32_t sampleTime, const AirTunesTime& networkTime, uint32_t sampleRate,
                           bool starved, bool heard);

  // Takes the pending announcement without acting on it, while an anchor is in charge.
  void Skip();

  // Until the next announcement, which sets the offset afresh, nothing can be played.
  void Restart() { announced_ = false; }
  bool announced() const { return announced_; }

 private:
  void ResetOffset(uint32_t offset, uint32_t applyTimestamp, bool atOnce);
  void Steer(int32_t skew, uint32_t sampleRate);
  void JumpToAverage(int32_t skew);

  PlayoutClock& playout_;
  std::optional<RTCPTimeAnnouncePacket> pending_;
  bool announced_ = false;
  uint32_t rtpOffsetAvg_ = 0;
  uint32_t rtpOffsetLast_ = 0;
  uint32_t rtpOffsetMaxDelta_ = 0;
  uint32_t readings_ = 0;  // since the offset was last set, up to the average's weight
  double trend_ = 0;       // The mean step from one reading to the next, over those,
  double spread_ = 0;      // and the mean distance of a step from it.
  int steering_ = 0;       // The sign of a lag being worked off, or 0.
};

}  // namespace airplay
