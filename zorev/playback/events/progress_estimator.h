#pragma once

#include <chrono>
#include <cstdint>

namespace quarn {

// The playback position between the player's reports. Starts paused at 0.
class ProgressEstimator {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // In milliseconds.
  int32_t getEstimatedProgress(TimePoint now) const {
    if (paused_) return position_ms_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - reference_time_);
    return static_cast<int32_t>(position_ms_ + elapsed.count());
  }

  void report(int32_t position_ms, TimePoint now) {
    position_ms_ = position_ms;
    reference_time_ = now;
  }

  void freeze(TimePoint now) {
    position_ms_ = getEstimatedProgress(now);
    paused_ = true;
  }

  void resume(TimePoint now) {
    if (paused_) reference_time_ = now;
    paused_ = false;
  }

 private:
  bool paused_ = true;
  int32_t position_ms_ = 0;  // at reference_time_
  TimePoint reference_time_;
};

}  // namespace quarn
