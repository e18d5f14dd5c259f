#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace orvik {

// When the player's thread must next poll the mixer, and when a delayed unmute is due.
class PlayerTimers {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPollPeriod{200};

  explicit PlayerTimers(Clock::time_point now) : poll_at_(now + kPollPeriod) {}

  void ScheduleUnmute(Clock::time_point time) { unmute_at_ = time; }
  void CancelUnmute() { unmute_at_.reset(); }

  // Each is true once for each time that has come.
  bool TakeUnmute(Clock::time_point now) {
    if (!unmute_at_ || now < *unmute_at_) return false;
    unmute_at_.reset();
    return true;
  }
  bool TakePoll(Clock::time_point now) {
    if (now < poll_at_) return false;
    poll_at_ = now + kPollPeriod;
    return true;
  }

  std::chrono::milliseconds TimeToNext(Clock::time_point now) const {
    const Clock::time_point next = std::min(poll_at_, unmute_at_.value_or(poll_at_));
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(next, now) - now);
  }

 private:
  Clock::time_point poll_at_;
  std::optional<Clock::time_point> unmute_at_;
};

}  // namespace orvik
