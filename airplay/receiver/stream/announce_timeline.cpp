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
// Each reading carries the jitter of the network clock's estimate and of the moment of the output's pull.
// Resampling for that would change every frame of a sender whose clock agrees with ours, so a lag within it
// is left alone: the band is twice the readings' mean spread about their trend, and never under 0.5 ms. The
// average moves by a sixteenth of each reading's distance, so a stray reading, which widens the band by
// more, cannot carry the lag out of it; and the offset that one reading set, before anything was heard, lies
// within it of where the average settles. Beyond the band, the lag is steered for until it is worked
// off; within it, the controller holds the rate that it has learnt, which follows a drifting sender on its
// own.
constexpr uint32_t kNoiseFloorPerSecond = 2000;  // 0.5 ms
constexpr double kBandOfSpread = 2;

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
                                           uint32_t sampleRate, bool starved, bool heard) {
  const RTCPTimeAnnouncePacket announce = *pending_;
  const uint32_t offset = sampleTime - RTPTimeAt(networkTime, announce, sampleRate);
  uint32_t delta = SampleDistance(offset, rtpOffsetAvg_);
  // Rate correction works off a small lag only on packets that are heard. While all of the sender's audio
  // arrives after its time there are none, so a lag that it announces then is made up at once.
  const bool behind = starved && SampleDifference(offset, playout_.rtpOffset) > 0;
  // Until a packet is heard, the network clock's first settling costs nothing: the offset simply moves.
  if (!announced_ || announce.marker || delta > kRTPOffsetResetThreshold || behind || !heard) {
    ResetOffset(offset, announce.rtpApply, !announced_ || !heard);
    AP_LOG(gSkewLog, kLogLevelNotice,
           "Reset RTP offset to %u (m=%d, a=%u, d=%u, avg=%u, active=%u, ts=%u, apply=%u) %s\n", offset,
           announce.marker ? 1 : 0, announced_ ? 1 : 0, delta, rtpOffsetAvg_, playout_.rtpOffsetActive,
           announce.rtpTime, announce.rtpApply, announced_ && !announce.marker && heard ? "UNEXPECTED" : "");
    delta = 0;
    readings_ = 0;
    trend_ = spread_ = 0;
  } else {
    // The trend is the drift per reading; the spread, how far the steps stray from it.
    const double step = SampleDifference(offset, rtpOffsetLast_);
    readings_ = std::min(readings_ + 1, kAverageWeight);
    spread_ += (std::abs(step - trend_) - spread_) / readings_;
    trend_ += (step - trend_) / readings_;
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

void AnnounceTimeline::ResetOffset(uint32_t offset, uint32_t applyTimestamp, bool atOnce) {
  playout_.rtpOffset = rtpOffsetAvg_ = offset;
  playout_.rtpSkewAdjusting = false;
  steering_ = 0;
  playout_.ResetController();
  if (atOnce) {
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
  } else {
    const double band = std::max<double>(sampleRate / kNoiseFloorPerSecond, kBandOfSpread * spread_);
    if (std::abs(skew) > band) {
      steering_ = skew > 0 ? 1 : -1;
    } else if (steering_ * skew <= 0 && steering_ != 0) {
      // Worked off. What the controller learnt while it worked was the lag itself, not a rate: a sender
      // whose clock drifts shows its lag again, and one whose clock agrees is not resampled for good.
      steering_ = 0;
      playout_.ResetController();
    }
    playout_.rtpSkewAdjust =
        std::trunc(PIDUpdate(playout_.rtpSkewPIDController, steering_ != 0 ? skew : 0) * 1000);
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
  playout_.rtpSkewAdjusting = false;
  steering_ = 0;
  playout_.stutterCreditPending = true;
  playout_.ResetController();
}

}  // namespace airplay
