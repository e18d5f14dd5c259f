#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvik {

// Where in the pipeline's running time the PCM of a producer socket goes. The audio is continuous, except
// that a trigger ahead of it opens a gap of silence. Times are nanoseconds.
//
// Advance, TakeSilence and Restart belong to the streaming thread, or to one that holds it out of the source;
// the rest may be called from any.
class PcmTimeline {
 public:
  // A source can name any time, so a gap is filled in pieces of at most this size.
  static constexpr uint32_t kMaxSilenceFrames = 16384;

  struct Silence {
    int64_t pts_ns;
    uint32_t frames;
    bool closes_gap;  // otherwise more silence is due before any PCM
  };

  PcmTimeline(int rate, int frame_bytes)
      : rate_(rate), frame_bytes_(frame_bytes), half_frame_ns_(1'000'000'000 / (2 * int64_t{rate})) {}

  // The time of the next frame.
  int64_t push_time_ns() const { return push_time_ns_; }
  // What the buffer whose first frame is at `time_ns` is stamped with for the sink: half a frame into it.
  int64_t SinkTimeNs(int64_t time_ns) const { return time_ns + half_frame_ns_; }
  bool triggered() const { return trigger_time_ns_ != kNoTrigger; }
  // What sources are told a request lasts. They count in whole nanoseconds per frame.
  uint64_t RequestDurationNs(uint32_t frames) const;

  void SetTrigger(int64_t time_ns);
  void Advance(uint32_t frames);
  // The next frame goes at `time_ns`, on the frames of the timeline: what was pushed before has been dropped.
  void Restart(int64_t time_ns);
  // The next piece of an open gap, over which the timeline then advances.
  std::optional<Silence> TakeSilence();

 private:
  static constexpr int64_t kNoTrigger = std::numeric_limits<int64_t>::min();

  const int rate_;
  const int frame_bytes_;
  // The sink places a buffer on the frame into which its clock time falls, truncated. A frame's time, rounded
  // down to the nanosecond, falls a rounding short of its edge, and the base time that the sink adds carries
  // roundings of its own, of either sign: from one buffer to the next the sum lands on its own frame or on
  // the one before. Playing on, the sink aligns each buffer with the last; after a resume that cut a write
  // short it places the next by its time alone, and lost or repeated a frame where the two disagreed. Half a
  // frame in, no rounding moves a buffer to another frame.
  const int64_t half_frame_ns_;
  std::atomic<int64_t> trigger_time_ns_ = kNoTrigger;
  std::atomic<int64_t> push_time_ns_ = 0;

  // Counting frames from an origin keeps rounding from adding up.
  int64_t origin_ns_ = 0;
  uint64_t frames_since_origin_ = 0;
  int64_t logged_trigger_ns_ = kNoTrigger;
};

}  // namespace orvik
