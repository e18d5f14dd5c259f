#include "airplay/receiver/stream/announce_timeline.h"

#include <algorithm>
#include <cmath>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/wire/serial_number.h"

namespace airplay {
namespace {

constexpr char kFunction[] = "_TimingProcessTimeAnnounce";
constexpr uint32_t kAverageWeight = 16;
constexpr int32_t kSkewWorthLogging = 5;
constexpr double kMinSamplesPerAdjust = 441;
// Each reading carries the jitter of the network clock's estimate and of the moment of the output's pull,
// and the first ones the network clock's settling, which the average damps but does not remove: some
// milliseconds, more on a busy machine. Resampling for that would change every frame of a sender whose
// clock agrees with ours, so a lag is steered for only once it is over 10 ms and over half the mean step
// between readings, and then until it is worked off; and not before that step has been seen twice. A
// sender whose clock is 100 ppm off gets there in under two minutes.
constexpr int32_t kSteerAboveAtLeast = 441;
constexpr uint32_t kSteerAboveSteps = 2;
constexpr uint32_t kReadingsToSteer = 2;

uint32_t RTPTimeAt(const AirTunesTime& networkTime, const RTCPTimeAnnouncePacket& announce,
                   uint32_t sampleRate) {
  const AirTunesTime announced = {
      .secs = static_cast<int32_t>(static_cast<uint32_t>(announce.ntpTime >> 32) - kNTPvsUnixSeconds),
      .frac = announce.ntpTime << 32};
  const auto samples = static_cast<int64_t>(networkTime.SecondsSince(announced) * sampleRate);
  return announce.rtpTime + static_cast<uint32_t>(samples);
}

}  // namespace

void AnnounceTimeline::ProcessTimeAnnounce(uint32_t sampleTime, const AirTunesTime& networkTime,
                                           uint32_t sampleRate, bool starved) {
  const RTCPTimeAnnouncePacket announce = *pending_;
  const uint32_t offset = sampleTime - RTPTimeAt(networkTime, announce, sampleRate);
  uint32_t delta = SampleDistance(offset, rtpOffsetAvg_);
  // Rate correction works off a small lag only on packets that are heard. While all of the sender's audio
  // arrives after its time there are none, so a lag that it announces then is made up at once.
  const bool behind = starved && SampleDifference(offset, playout_.rtpOffset) > 0;
  if (!announced_ || announce.marker || delta > kRTPOffsetResetThreshold || behind) {
    ResetOffset(offset, announce.rtpApply);
    AP_LOG(gSkewLog, kLogLevelNotice,
           "Reset RTP offset to %u (m=%d, a=%u, d=%u, avg=%u, active=%u, ts=%u, apply=%u) %s\n", offset,
           announce.marker ? 1 : 0, announced_ ? 1 : 0, delta, rtpOffsetAvg_, playout_.rtpOffsetActive,
           announce.rtpTime, announce.rtpApply, announced_ && !announce.marker ? "UNEXPECTED" : "");
    delta = 0;
    readings_ = 0;
    meanStep_ = 0;
  } else {
    readings_ = std::min(readings_ + 1, kAverageWeight);
    meanStep_ += (SampleDistance(offset, rtpOffsetLast_) - meanStep_) / readings_;
  }

  const uint32_t step = delta / kAverageWeight;
  rtpOffsetAvg_ += SampleDifference(offset, rtpOffsetAvg_) > 0 ? step : -step;
  rtpOffsetMaxDelta_ = std::max(rtpOffsetMaxDelta_, delta);

  const int32_t skew = SampleDifference(playout_.rtpOffset, rtpOffsetAvg_);
  if (SampleDistance(playout_.rtpOffset, rtpOffsetAvg_) <= kRTPOffsetResetThreshold) {
    Steer(skew, sampleRate);
  } else {
    JumpToAverage(skew);
  }

  AP_LOG(gSkewLog, kLogLevelVerbose,
         "RTP Sync: New %10u, Curr %10u, Avg %10u, Last %10u, UDiff %4u, Max Delta %4u, Skew %+4d\n", offset,
         playout_.rtpOffset, rtpOffsetAvg_, rtpOffsetLast_, delta, rtpOffsetMaxDelta_, skew);
  rtpOffsetLast_ = offset;
  Skip();
}

void AnnounceTimeline::Skip() {
  pending_.reset();
  announced_ = true;
}

void AnnounceTimeline::ResetOffset(uint32_t offset, uint32_t applyTimestamp) {
  playout_.rtpOffset = rtpOffsetAvg_ = offset;
  playout_.rtpSkewAdjusting = steering_ = false;
  playout_.ResetController();
  if (!announced_) {
    playout_.rtpOffsetActive = offset;
    playout_.rtpOffsetApplyTimestamp.reset();
    playout_.stutterCreditPending = true;
    AP_LOG(gSkewLog, kLogLevelInfo, "%s: setting rtpOffsetActive = %u\n", kFunction, offset);
  } else if (!playout_.rtpOffsetApplyTimestamp) {
    playout_.rtpOffsetApplyTimestamp = applyTimestamp;
  }
}

void AnnounceTimeline::Steer(int32_t skew, uint32_t sampleRate) {
  if (playout_.rtpSkewPlatformAdjust) {
    playout_.skewForPlatform = playout_.rtpSkewAdjust = skew;
  } else if (!steering_ &&
             (readings_ < kReadingsToSteer ||
              std::abs(skew) <= std::max<double>(kSteerAboveAtLeast, meanStep_ / kSteerAboveSteps))) {
    playout_.rtpSkewAdjust = 0;
    playout_.rtpSkewAdjusting = false;
  } else if (steering_ && (skew == 0 || (skew > 0) != steeringUp_)) {
    // Worked off: the filter starts from rest the next time.
    steering_ = playout_.rtpSkewAdjusting = false;
    playout_.rtpSkewAdjust = 0;
    playout_.ResetController();
  } else {
    if (!steering_) steeringUp_ = skew > 0;
    steering_ = true;
    playout_.rtpSkewAdjust = std::trunc(PIDUpdate(playout_.rtpSkewPIDController, skew) * 1000);
    playout_.rtpSkewAdjusting = playout_.rtpSkewAdjust != 0;
  }
  if (std::abs(skew) > kSkewWorthLogging) {
    const double samplesPerAdjust =
        playout_.rtpSkewAdjusting
            ? std::max(kMinSamplesPerAdjust, sampleRate * 1000.0 / std::abs(playout_.rtpSkewAdjust))
            : 0;
    AP_LOG(gSkewLog, kLogLevelInfo, "RTP Skew %+4d, %+7d mHz, adjust %8u\n", skew,
           static_cast<int32_t>(playout_.rtpSkewAdjust), static_cast<uint32_t>(samplesPerAdjust));
  }
}

void AnnounceTimeline::JumpToAverage(int32_t skew) {
  AP_LOG(gSkewLog, kLogLevelInfo, "%s: setting rtpOffsetActive = %u\n", kFunction, rtpOffsetAvg_);
  AP_LOG(gSkewLog, kLogLevelNotice, "Huge RTP skew reset to %u (was=%u, active=%u, apply=%u, skew=%+d)\n",
         rtpOffsetAvg_, playout_.rtpOffset, playout_.rtpOffsetActive,
         playout_.rtpOffsetApplyTimestamp.value_or(0), skew);
  playout_.rtpOffset = playout_.rtpOffsetActive = rtpOffsetAvg_;
  playout_.rtpOffsetApplyTimestamp.reset();
  playout_.rtpSkewAdjusting = steering_ = false;
  playout_.stutterCreditPending = true;
  playout_.ResetController();
}

}  // namespace airplay
