#include "player/pipeline/pcm_timeline.h"

#include <gst/gst.h>

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "utility/debug_log.h"

namespace orvik {

uint64_t PcmTimeline::RequestDurationNs(uint32_t frames) const {
  return uint64_t{frames} * (GST_SECOND / rate_);
}

void PcmTimeline::SetTrigger(int64_t time_ns) { trigger_time_ns_ = std::max(time_ns, kNoTrigger + 1); }

void PcmTimeline::Advance(uint32_t frames) {
  frames_since_origin_ += frames;
  push_time_ns_ = origin_ns_ + gst_util_uint64_scale_int(frames_since_origin_, GST_SECOND, rate_);
}

// On the frames of the same origin: a sink that places each buffer by its time would otherwise round one of
// them onto a frame of its own, and lose or repeat one at its next resume. Rounded up, as the sink drops what
// it is given behind its pointer. An origin ahead, where a trigger's gap closed, went with what was dropped.
// The trigger stays: the gap before one still ahead is filled again, and sources are still told that one
// came.
void PcmTimeline::Restart(int64_t time_ns) {
  if (time_ns <= origin_ns_) {
    push_time_ns_ = origin_ns_ = time_ns;
    frames_since_origin_ = 0;
    return;
  }
  frames_since_origin_ =
      gst_util_uint64_scale_int_ceil(static_cast<uint64_t>(time_ns - origin_ns_), rate_, GST_SECOND);
  Advance(0);
}

std::optional<PcmTimeline::Silence> PcmTimeline::TakeSilence() {
  const int64_t start_ns = push_time_ns_;
  const int64_t trigger_ns = trigger_time_ns_;
  if (trigger_ns <= start_ns) return std::nullopt;

  // The scaling saturates where it would overflow.
  const int64_t gap_ns = trigger_ns - start_ns;
  const uint64_t bytes =
      gst_util_uint64_scale(gap_ns, static_cast<uint64_t>(rate_) * frame_bytes_, GST_SECOND);
  const uint64_t frames = bytes / frame_bytes_ + (bytes % frame_bytes_ != 0);
  if (frames == 0) return std::nullopt;
  if (std::exchange(logged_trigger_ns_, trigger_ns) != trigger_ns) {
    DebugLog::Output(DebugLog::INFO,
                     "Silence: %" PRId64 "ms %" PRId64 " -> %" PRId64 " (%" PRIu64 " bytes)\n",
                     gap_ns / GST_MSECOND, start_ns, trigger_ns, frames * frame_bytes_);
  }

  if (frames > kMaxSilenceFrames) {
    Advance(kMaxSilenceFrames);
    return Silence{.pts_ns = start_ns, .frames = kMaxSilenceFrames, .closes_gap = false};
  }
  push_time_ns_ = origin_ns_ = trigger_ns;
  frames_since_origin_ = 0;
  return Silence{.pts_ns = start_ns, .frames = static_cast<uint32_t>(frames), .closes_gap = true};
}

}  // namespace orvik
