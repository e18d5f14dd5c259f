#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace airplay {

// Slows the guessing of the password down. One serves all zones; any thread may use it.
class AuthThrottle {
 public:
  // True when the wrong password, given at the up-ticks `now`, falls into the back-off.
  bool CountFailure(uint64_t now) {
    const std::lock_guard lock(mutex_);
    if (!startTicks_) startTicks_ = now;
    if (failures_ < kFreeFailures) {
      ++failures_;
      return false;
    }
    backOff_ = std::clamp(2 * backOff_, kFirstBackOff, kMaxBackOff);
    return std::chrono::nanoseconds(now - *startTicks_) < backOff_;
  }

  void CountSuccess() {
    const std::lock_guard lock(mutex_);
    startTicks_.reset();
    failures_ = 0;
    backOff_ = {};
  }

 private:
  static constexpr int kFreeFailures = 10;
  static constexpr std::chrono::seconds kFirstBackOff{1};
  static constexpr std::chrono::seconds kMaxBackOff = std::chrono::hours(3);

  std::mutex mutex_;
  std::optional<uint64_t> startTicks_;  // The first failure, from which the back-off counts.
  int failures_ = 0;
  std::chrono::seconds backOff_{};
};

}  // namespace airplay
