#include "airplay/receiver/stream/anchor_timeline.h"

#include <algorithm>
#include <cmath>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/wire/serial_number.h"

namespace airplay {
namespace {

constexpr char kFunction[] = "drift_convertHostTimeToNetworkTimeOnAnchorTimeline";
constexpr uint64_t kSkewCheckIntervalTicks = 1'000'000'000;
constexpr int kMaxAnchorAttempts = 3;
constexpr uint32_t kMaxExcessiveDriftCount = 2;
constexpr double kMaxSamplesToSkew = 50;
// Below this the resampler stays out of the path and the audio remains bit-exact.
constexpr double kMinCorrectionMilliHertz = 2000;

}  // namespace

AnchorTimeline::AnchorTimeline(PlayoutClock& playout, const AirPlayAnchor& anchor, uint64_t anchorUpTicks)
    : playout_(playout), anchor_(anchor), lastUpTicks_(anchorUpTicks), lastIdealRTPTime_{anchor.rtpTime} {
  playout_.rtpOffsetActive = 0;
  playout_.rtpOffsetApplyTimestamp.reset();
  playout_.ResetController();
}

AnchorTimeline::Outcome AnchorTimeline::CheckSkew(const AirTunesClock* clock, const Reading& reading,
                                                  uint64_t now) {
  if (anchor_.rate == 0 || now < nextSkewAdjustmentTicks_) return Outcome::kGoOn;

  for (int attempt = 0; attempt < kMaxAnchorAttempts; ++attempt) {
    const AirTunesTime networkTime = AirTunesClock_GetSynchronizedTimeNearUpTicks(clock, reading.hostTime);
    if (networkTime.timelineID == anchor_.netTime.timelineID && networkTime.flags == anchor_.netTime.flags) {
      lastIdealRTPTime_ = WhereWeShouldBe(networkTime, reading.sampleRate);
      lastUpTicks_ = reading.hostTime;
      Steer(SkewCalculation(lastIdealRTPTime_, reading.sampleTime));
      nextSkewAdjustmentTicks_ = now + kSkewCheckIntervalTicks;
      return Outcome::kGoOn;
    }
    if (networkTime.flags & kAirTunesTimeFlag_TimelineLost) return Outcome::kDeselectSource;
    if (networkTime.flags == kAirTunesTimeFlag_Invalid) {
      nextSkewAdjustmentTicks_ = now + kSkewCheckIntervalTicks;
      return Outcome::kGoOn;
    }
    AP_LOG(gSkewLog, kLogLevelNotice, "%s: timeline changed from %llx to %llx\n", kFunction,
           anchor_.netTime.timelineID, networkTime.timelineID);
    if (!MoveAnchorToCurrentTimeline(clock)) break;
  }
  AP_LOG(gSkewLog, kLogLevelError, "### Error updating our anchor to a consistent timeline.\n");
  return Outcome::kGoOn;
}

AnchorTimeline::RTPPosition AnchorTimeline::WhereWeShouldBe(const AirTunesTime& networkTime,
                                                            uint32_t sampleRate) const {
  const double samples = networkTime.SecondsSince(anchor_.netTime) * sampleRate + anchorRTPTimeFracs_;
  const double whole = std::floor(samples);
  return {anchor_.rtpTime + static_cast<uint32_t>(static_cast<int64_t>(whole)), samples - whole};
}

// Answers by how many samples the output lags; where that is hopeless, moves the offset instead.
double AnchorTimeline::SkewCalculation(RTPPosition shouldBe, uint32_t sampleTime) {
  const uint32_t localRTPTime = sampleTime - playout_.rtpOffsetActive;
  const uint32_t samplesOff = SampleDistance(shouldBe.whole, localRTPTime);
  AP_LOG(gSkewLog, kLogLevelVerbose,
         "Process SetRate Skew: (localRTP = %u) - (shouldBeRTP = %u) == (sampleOff = %u)\n", localRTPTime,
         shouldBe.whole, samplesOff);

  excessiveDriftCount_ = samplesOff >= kRTPOffsetResetThreshold ? excessiveDriftCount_ + 1 : 0;
  if (excessiveDriftCount_ < kMaxExcessiveDriftCount && !forceOffsetRecalculation_) {
    const double samplesToSkew = SampleDifference(shouldBe.whole, localRTPTime) + shouldBe.fraction;
    AP_LOG(gSkewLog, kLogLevelVerbose, "Samples to Skew: %1.3f\n", samplesToSkew);
    return samplesToSkew;
  }

  if (!forceOffsetRecalculation_) {
    AP_LOG(gSkewLog, kLogLevelNotice, "Too many samples to skew: %u\n", samplesOff);
  }
  forceOffsetRecalculation_ = false;
  excessiveDriftCount_ = 0;
  playout_.rtpOffsetActive = sampleTime - shouldBe.whole;
  playout_.stutterCreditPending = true;
  playout_.ResetController();
  AP_LOG(gSkewLog, kLogLevelInfo, "Update rtpOffsetActive: %u (%u - %u)\n", playout_.rtpOffsetActive,
         sampleTime, shouldBe.whole);
  return 0;
}

void AnchorTimeline::Steer(double samplesToSkew) {
  const double skew = std::clamp(samplesToSkew, -kMaxSamplesToSkew, kMaxSamplesToSkew);
  if (playout_.rtpSkewPlatformAdjust) {
    playout_.skewForPlatform = skew;
    playout_.rtpSkewAdjust = skew * 1000;
    return;
  }
  const double milliHertz = PIDUpdate(playout_.rtpSkewPIDController, skew) * 1000;
  playout_.rtpSkewAdjusting = std::abs(milliHertz) > kMinCorrectionMilliHertz;
  playout_.rtpSkewAdjust = playout_.rtpSkewAdjusting ? milliHertz : 0;
}

bool AnchorTimeline::MoveAnchorToCurrentTimeline(const AirTunesClock* clock) {
  const AirTunesTime networkTime = AirTunesClock_GetSynchronizedTimeNearUpTicks(clock, lastUpTicks_);
  if (networkTime.flags & kAirTunesTimeFlag_Invalid) {
    AP_LOG(gSkewLog, kLogLevelNotice, "%s: invalid networkTimeAtInputHostTime for lastUpTicks\n", kFunction);
    return false;
  }
  anchor_.netTime = networkTime;
  anchor_.rtpTime = lastIdealRTPTime_.whole;
  anchorRTPTimeFracs_ = lastIdealRTPTime_.fraction;
  AP_LOG(gSkewLog, kLogLevelNotice, "Updating anchor time to host: %llu; net: %1.3f(%llx); rtp: %1.3f (%u)\n",
         lastUpTicks_, networkTime.ToSeconds(), networkTime.timelineID, anchor_.rtpTime + anchorRTPTimeFracs_,
         anchor_.rtpTime);
  return true;
}

}  // namespace airplay
