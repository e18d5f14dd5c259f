#include "spotify/playback/download/rate_limiter.h"

#include <algorithm>
#include <limits>

namespace orvik::spotify {

void RateLimiter::limiter_init_rate(uint64_t now_ms, uint32_t bytes_per_second, uint32_t initial_credit) {
  mode_ = Mode::kRate;
  credit_ = initial_credit;
  limiter_set_rate(now_ms, bytes_per_second);
}

void RateLimiter::limiter_init_duty(uint64_t now_ms, uint32_t period_ms, uint32_t percent) {
  mode_ = Mode::kDutyCycle;
  period_ms_ = period_ms;
  percent_ = std::min(percent, 100u);
  on_ = true;
  phase_end_ms_ = now_ms + PhaseMs();
}

void RateLimiter::limiter_set_rate(uint64_t now_ms, uint32_t bytes_per_second) {
  bytes_per_second_ = bytes_per_second;
  refilled_ms_ = now_ms;
}

void RateLimiter::limiter_refill(uint64_t now_ms) {
  if (mode_ == Mode::kRate) {
    const uint64_t earned = (now_ms - refilled_ms_) * (bytes_per_second_ / 1000);
    credit_ = std::min<uint64_t>(credit_ + earned, std::numeric_limits<uint32_t>::max());
    refilled_ms_ = now_ms;
  } else if (now_ms > phase_end_ms_) {
    on_ = !on_;
    phase_end_ms_ = now_ms + PhaseMs();
  }
}

bool RateLimiter::limiter_can_read(uint32_t bytes) const {
  return mode_ == Mode::kRate ? bytes_per_second_ == 0 || credit_ >= bytes : on_;
}

void RateLimiter::limiter_consume(uint32_t bytes) { credit_ -= std::min(credit_, bytes); }

}  // namespace orvik::spotify
