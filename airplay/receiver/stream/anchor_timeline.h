#pragma once

#include <cstdint>

#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/receiver/stream/playout_clock.h"

namespace airplay {

// "This RTP time is heard at this network time." A rate of zero pauses.
struct AirPlayAnchor {
  uint32_t rate = 0;
  uint32_t rtpTime = 0;
  AirTunesTime netTime;
};

// The anchor timing model: the sender fixes one point of the timeline, and once a second the output's
// position is compared with where that point says it should be. Not thread-safe.
class AnchorTimeline {
 public:
  // One read of the output: `sampleTime` will be heard at the up-ticks `hostTime`.
  struct Reading {
    uint32_t sampleTime = 0;
    uint64_t hostTime = 0;
    uint32_t sampleRate = 0;
  };

  enum class Outcome { kGoOn, kDeselectSource };

  // `anchorUpTicks` is the anchor's network time on the local clock.
  AnchorTimeline(PlayoutClock& playout, const AirPlayAnchor& anchor, uint64_t anchorUpTicks);

  Outcome CheckSkew(const AirTunesClock* clock, const Reading& reading, uint64_t now);

  const AirPlayAnchor& anchor() const { return anchor_; }
  void Pause() { anchor_.rate = 0; }

 private:
  struct RTPPosition {
    uint32_t whole = 0;
    double fraction = 0;
  };

  RTPPosition WhereWeShouldBe(const AirTunesTime& networkTime, uint32_t sampleRate) const;
  double SkewCalculation(RTPPosition shouldBe, uint32_t sampleTime);
  void Steer(double samplesToSkew);
  bool MoveAnchorToCurrentTimeline(const AirTunesClock* clock);

  PlayoutClock& playout_;
  AirPlayAnchor anchor_;
  double anchorRTPTimeFracs_ = 0;
  bool forceOffsetRecalculation_ = true;
  uint32_t excessiveDriftCount_ = 0;
  uint64_t nextSkewAdjustmentTicks_ = 0;

  // The last point known to lie on the timeline; it becomes the anchor when the grandmaster changes.
  uint64_t lastUpTicks_;
  RTPPosition lastIdealRTPTime_;
};

}  // namespace airplay
