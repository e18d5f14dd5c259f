/*
 * Turns clock references into small corrections that keep the samples played in line with the
 * remote clock. References update the first and latest offsets; each pull adds the drift between
 * them to a moving window, whose mean is compared with the corrections given so far. Once the
 * difference passes a threshold, pulls get a step that slightly outpaces the measured drift. Both
 * paths share one estimate under the state's mutex, and a new clock replaces it whole.
 */
#include "roon/raat/audio/drift_correction.h"

#include <algorithm>
#include <cinttypes>

#include "roon/raat/audio/corrected_read.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

using Estimate = RAAT__DriftCorrection::Estimate;

constexpr int64_t kWarmUpSeconds = 20;
constexpr int64_t kThresholdsPerSecond = 500;  // 2 ms
// Above 1, so that corrections gain on the drift that arises meanwhile.
constexpr double kCatchUpFactor = 1.5;
// Far beyond any real drift, and small enough for the window's sum.
constexpr int64_t kLargestDriftNs = INT64_MAX / 2 / RAAT__DriftCorrection::kWindowSize;

int64_t drift_ns(const Estimate& estimate) {
  const int64_t drift = saturating_subtract(estimate.latest.offset_ns, estimate.first.offset_ns);
  return std::clamp(drift, -kLargestDriftNs, kLargestDriftNs);
}

// How much faster the faster clock runs; 0 until two references are apart.
double rate_deviation(const Estimate& estimate) {
  const auto local_span =
      static_cast<double>(saturating_subtract(estimate.latest.local_ns, estimate.first.local_ns));
  const double remote_span = local_span + static_cast<double>(drift_ns(estimate));
  if (local_span <= 0 || remote_span <= 0) return 0;
  // The larger ratio is used, so the result is not negative whichever clock is faster. 10 ms of
  // drift over 100 s gives 0.0001.
  return std::max(remote_span / local_span, local_span / remote_span) - 1;
}

int32_t step_size(const Estimate& estimate, const RAAT__StreamFormat& format, int32_t frames) {
  // At least one frame: 480 * 0.0001 * 1.5 is 0.072, which truncates to 0.
  int64_t step = std::max(1, saturating_cast<int32_t>(rate_deviation(estimate) * frames * kCatchUpFactor));
  // DSD corrections are whole bytes, so a step of 1 becomes 8.
  if (format.bits_per_sample == 1) step = (step + 7) / 8 * 8;
  return static_cast<int32_t>(std::min<int64_t>(step, RAAT__largest_drift_correction(format, frames)));
}

// Adds this pull's drift to the window. False while the window is still warming up.
bool record_pull(Estimate& estimate, int64_t rate, int32_t frames) {
  // Ends after 20 seconds of audio or a full window, whichever is first. At 48 kHz, pulls of 480
  // frames fill the window after 10 seconds.
  const bool warming_up =
      estimate.warm_up_samples < kWarmUpSeconds * rate && estimate.window_used < estimate.window_ns.size();
  if (warming_up) {
    estimate.warm_up_samples += frames;
    ++estimate.window_used;
  }
  // During warm-up this lands on a fresh slot holding 0; afterwards it wraps to the oldest entry.
  // The divisor is at least 1, because a non-zero rate makes the first pull a warm-up pull.
  estimate.window_position %= estimate.window_used;
  int64_t& oldest = estimate.window_ns[estimate.window_position++];
  estimate.window_sum_ns += drift_ns(estimate) - oldest;
  oldest = drift_ns(estimate);
  return !warming_up;
}

}  // namespace

void RAAT__drift_correction_init(RAAT__DriftCorrection& state, RAAT__Log* log,
                                 const RAAT__StreamFormat& format) {
  const std::lock_guard lock(state.mutex);
  state.log = log;
  state.format = format;
  state.estimate = {};
}

void RAAT__drift_correction_set_remote_time(RAAT__DriftCorrection& state, int64_t local_ns,
                                            int64_t remote_offset_ns, bool is_new_clock) {
  const RAAT__DriftCorrection::Reference reference{local_ns, remote_offset_ns};
  const int64_t remote_ns = saturating_add(local_ns, remote_offset_ns);
  const std::lock_guard lock(state.mutex);
  if (is_new_clock) {
    state.estimate = {.active = true, .first = reference, .latest = reference};
    RAAT__LOG(state.log, kTrace, "[drift] new remote clock %" PRId64 " at local clock %" PRId64, remote_ns,
              local_ns);
    return;
  }
  // The first reference stays, so drift is measured from the clock's start.
  state.estimate.latest = reference;
  const int64_t corrected = state.estimate.accumulated_samples;
  const int64_t error_us = drift_ns(state.estimate) / 1000;
  const int64_t correction_us = RAAT__stream_format_samples_to_ns(state.format, corrected) / 1000;
  RAAT__LOG(state.log, kTrace,
            "[drift] update remote clock %" PRId64 "us at local clock %" PRId64 "us error=%" PRId64
            "us correction=%" PRId64 "us neterror=%" PRId64 "us (%" PRId64 " samples @ %dhz)",
            remote_ns / 1000, local_ns / 1000, error_us, correction_us, error_us - correction_us, corrected,
            state.format.sample_rate);
}

int32_t RAAT__drift_correction_compute_correction(RAAT__DriftCorrection& state, int32_t frames) {
  const std::lock_guard lock(state.mutex);
  Estimate& estimate = state.estimate;
  const int64_t rate = state.format.sample_rate;
  // The rate is tested before record_pull, which would otherwise divide by an empty window.
  if (!estimate.active || rate == 0 || !record_pull(estimate, rate, frames)) return 0;

  // The cast keeps the division signed; a negative sum would otherwise become a huge positive
  // number.
  const int64_t mean_drift_ns = estimate.window_sum_ns / static_cast<int64_t>(estimate.window_used);
  const int64_t error =
      saturating_multiply(mean_drift_ns, rate) / kNanosecondsPerSecond + estimate.accumulated_samples;
  // At 48 kHz the threshold is 96 samples. A steady drift of 3 ms is 144, so steps of 1 continue
  // for 48 pulls, until the error is down to 96.
  if (std::abs(error) <= rate / kThresholdsPerSecond) return 0;
  const int32_t step = step_size(estimate, state.format, frames);
  const int32_t correction = error > 0 ? -step : step;
  // Counted as applied, so the caller must carry out the whole correction.
  estimate.accumulated_samples += correction;
  return correction;
}

}  // namespace orvik::roon
