/*
 * Estimates a master's rate from successive pairs of master and local time, and its phase from the
 * median of recent offsets. Beside these it holds the identity and step count of the grandmaster
 * being followed. The rate noted while following one master is copied into the outgoing TLV when
 * UpdateFollowUpTx starts the next time base, which also empties the phase history.
 */
#include "airplay/ptp/clock_ctx.h"

#include <limits>
#include <utility>

#include "airplay/ptp/log.h"

namespace airplay::ptp {
namespace {

// Fewer than five phases will do when the median's neighbours are this close to it.
constexpr double kEarlyAgreement = 1e6;

// Converting an out-of-range double to an integer is undefined, so the range is checked first. The
// int64_t maximum rounds up to 2^63 as a double, hence >= rather than >. NaN fails both
// comparisons and yields the minimum.
template <typename Integer>
Integer Saturate(double value) {
  using Limits = std::numeric_limits<Integer>;
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return value > static_cast<double>(Limits::min()) ? static_cast<Integer>(value) : Limits::min();
}

// Needs at least two values in ascending order. For 1, 1.5 and 4 ms the differences are 0.5 and
// 2.5 ms, and the second exceeds the limit.
bool NeighboursAgree(std::span<const double> sorted) {
  const size_t middle = sorted.size() / 2;
  const double lowerDiff = sorted[middle] - sorted[middle - 1];
  // Two values leave the middle one without an upper neighbour; index 0 stands in, the difference
  // is zero or negative, and lowerDiff alone decides.
  const double upperDiff = sorted[sorted.size() == 2 ? middle - 1 : middle + 1] - sorted[middle];
  if (lowerDiff <= kEarlyAgreement && upperDiff <= kEarlyAgreement) {
    PTP_LOG(VERBOSE, "Lower and upper diff is below %lf ms, offset is valid", kEarlyAgreement / 1e6);
    return true;
  }
  PTP_LOG(ERROR, "Lower diff: %lf ms, upper diff: %lf ms (offset is not valid)", lowerDiff / 1e6,
          upperDiff / 1e6);
  return false;
}

}  // namespace

ClockDataset ClockCtx::DefaultDataset() const {
  ClockDataset dataset{own_, {own_.identity, 0}};
  dataset.grandmaster.stepsRemoved = stepsRemoved_;
  return dataset;
}

void ClockCtx::AssignGrandmasterClockIdentity(ClockIdentity identity) {
  if (identity == grandmasterClockIdentity_) return;
  PTP_LOG(STATUS, "New Grandmaster \"%016llx\" (previous \"%016llx\")", identity, grandmasterClockIdentity_);
  grandmasterClockIdentity_ = identity;
}

void ClockCtx::Follow(const Grandmaster& master) {
  AssignGrandmasterClockIdentity(master.identity);
  stepsRemoved_ = master.stepsRemoved;
}

void ClockCtx::UpdateFollowUpTx() {
  remoteClockOffsetHistory_.Clear();
  ++followUpTx_.gmTimeBaseIndicator;
  followUpTx_.scaledLastGmFreqChange = followUpRx_.scaledLastGmFreqChange;
  followUpTx_.scaledLastGmPhaseChange = followUpRx_.scaledLastGmPhaseChange;
}

std::optional<double> ClockCtx::CalcMasterToLocalRatio(double masterTime, double arrival) {
  // The new sample is stored before any return, so the next call measures from this one. Master
  // time advancing 1,000,100 ns over 1,000,000 local ns gives 1.0001.
  const auto previous = std::exchange(previous_, RatioSample{masterTime, arrival});
  if (!previous) return 1.0;
  const double masterDelta = masterTime - previous->masterTime;
  const double localDelta = arrival - previous->arrival;
  const double ratio = localDelta == 0 ? 1.0 : masterDelta / localDelta;
  if (masterDelta < 0) {
    PTP_LOG(WARNING,
            "Negative time jump detected - inter_master_time: %lld, inter_sync_time: %lld, incorrect "
            "ppt_offset: %lf",
            Saturate<int64_t>(masterDelta), Saturate<int64_t>(localDelta), ratio);
    // Without a previous sample the next call starts over at 1.0 instead of measuring across the
    // jump.
    previous_.reset();
    return std::nullopt;
  }
  return ratio == 0 ? std::nullopt : std::optional(ratio);
}

void ClockCtx::NoteMasterRate(double ratio, const FollowUpTlv& received) {
  followUpRx_.scaledLastGmPhaseChange = {.nanosecondsLsb =
                                             static_cast<uint64_t>(received.cumulativeScaledRateOffset)};
  // The ratio is inverted to local per master time, and its distance from 1 is scaled by 2^41. A
  // ratio of 0.9999 gives about 2.2e8; int32_t saturates near 977 ppm.
  followUpRx_.scaledLastGmFreqChange = Saturate<int32_t>((1 / ratio - 1) * 0x1p41);
}

std::optional<double> ClockCtx::ProcessMasterClockOffset(double phase) {
  remoteClockOffsetHistory_.Add(phase);
  const size_t count = remoteClockOffsetHistory_.size();
  std::array<double, kPhases> sorted;
  // Infinity sorts behind every finite phase, so the first `count` elements are the measured ones
  // in order.
  sorted.fill(std::numeric_limits<double>::infinity());
  for (size_t i = 0; i < count; ++i) sorted[i] = remoteClockOffsetHistory_[i];
  std::ranges::sort(sorted);

  if (count < kPhases) {
    PTP_LOG(INFO, "%s: _remoteClockOffsetMeasurements=%d of %d", "ptpClockCtxProcessMasterClockOffset", count,
            kPhases);
    if (count == 1 || !NeighboursAgree(std::span(sorted).first(count))) return std::nullopt;
  }
  // Five phases give their median however far they spread; an even count gives the upper of the
  // two middle values.
  return sorted[count / 2];
}

}  // namespace airplay::ptp
