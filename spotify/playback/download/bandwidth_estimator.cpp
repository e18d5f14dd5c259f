/*
 * Turns arrivals of bytes into an average speed and, now and then, a verdict on the link. Arrivals
 * gather until a chunk ends or more than a second has passed; then the interval joins both the
 * running totals and a ring of three. Each full ring is judged against the track's bitrate, and
 * ten results one way trigger the callback.
 */
#include "spotify/playback/download/bandwidth_estimator.h"

#include <algorithm>
#include <cinttypes>

#include "spotify/playback/download/download_log.h"

namespace orvik::spotify {
namespace {

constexpr uint64_t kIntervalMs = 1000;
constexpr uint32_t kHighKbps = 2560;
constexpr int kResultsForVerdict = 10;

}  // namespace

uint32_t BandwidthEstimator::bandwidth_update(uint64_t now_ms, const Arrival& arrival,
                                              BandwidthCallback callback) {
  pending_bytes_ += arrival.bytes;
  // A chunk's first interval starts at its request, so the wait for the first byte lowers the
  // speed.
  if (!interval_start_ms_) interval_start_ms_ = arrival.chunk_request_ms;
  const uint64_t elapsed_ms = now_ms - *interval_start_ms_;
  if (arrival.chunk_done || elapsed_ms > kIntervalMs) {
    Measure(elapsed_ms, callback);
    interval_start_ms_ = now_ms;
    // Idle time between chunks, such as waiting for buffer room, is thus left out.
    if (arrival.chunk_done) interval_start_ms_.reset();
  }
  return Average();
}

void BandwidthEstimator::Measure(uint64_t elapsed_ms, BandwidthCallback callback) {
  // At least 1, because JudgeWindow takes 0 for a slot not yet filled.
  window_[slot_] = {pending_bytes_, std::max<uint64_t>(elapsed_ms, 1)};
  slot_ = (slot_ + 1) % window_.size();
  bytes_total_ += pending_bytes_;
  ms_total_ += elapsed_ms;
  pending_bytes_ = 0;
  if (ms_total_ == 0) {
    DOWNLOAD_LOG(kLogTrace, "Bandwidth not calculated, latency zero");
  } else {
    DOWNLOAD_LOG(kLogTrace, "BANDWIDTH: %" PRIu64 " B / %" PRIu64 " ms = %.4f B/s = %" PRIu64 " kbit/s",
                 bytes_total_, ms_total_, 1000.0 * bytes_total_ / ms_total_, bytes_total_ * 8 / ms_total_);
  }

  const uint32_t window_kbps = JudgeWindow();
  const bool high = high_count_ >= kResultsForVerdict;
  if (high || low_count_ >= kResultsForVerdict) {
    (high ? high_count_ : low_count_) = 0;
    if (callback) callback(window_kbps, high);
  }
}

// Returns the speed over the window, or 0 while it is not full.
uint32_t BandwidthEstimator::JudgeWindow() {
  Interval sum;
  for (const Interval& interval : window_) {
    if (interval.ms == 0) return 0;
    sum.bytes += interval.bytes;
    sum.ms += interval.ms;
  }
  // Dividing first makes the result a multiple of 8: 100000 bytes in 3000 ms give 33, hence 264
  // kbit/s.
  const auto kbps = static_cast<uint32_t>(sum.bytes / sum.ms * 8);
  DOWNLOAD_LOG(kLogTrace, "WINDOW BANDWIDTH: %" PRIu64 " B / %" PRIu64 " ms = %u kbit/s, high=%d, low=%d",
               sum.bytes, sum.ms, kbps, high_count_, low_count_);
  // For a 160 kbit/s track, anything under 320 is low. A better result must first work off the low
  // count, one at a time, before high ones are counted.
  if (kbps < 2 * bitrate_kbps_) {
    ++low_count_;
    high_count_ = 0;
    DOWNLOAD_LOG(kLogDebug, "LOW BW (kbit/s): %u < %u, count = %u", kbps, 2 * bitrate_kbps_, low_count_);
  } else if (low_count_ > 0) {
    --low_count_;
  } else if (kbps > kHighKbps) {
    ++high_count_;
  }
  return kbps;
}

}  // namespace orvik::spotify
