#pragma once

#include <cstdint>

namespace orvik::spotify {

// Paces a download, by a byte rate or by a duty cycle. A default-constructed one allows everything.
class RateLimiter {
 public:
  // A rate of 0 is no limit. Unused credit is not capped, so a pause in the download earns a burst.
  void limiter_init_rate(uint64_t now_ms, uint32_t bytes_per_second, uint32_t initial_credit);
  // Starts in the "on" phase.
  void limiter_init_duty(uint64_t now_ms, uint32_t period_ms, uint32_t percent);
  // Has no effect on a duty cycle.
  void limiter_set_rate(uint64_t now_ms, uint32_t bytes_per_second);

  void limiter_refill(uint64_t now_ms);
  bool limiter_can_read(uint32_t bytes) const;
  void limiter_consume(uint32_t bytes);

 private:
  enum class Mode { kRate, kDutyCycle };

  uint64_t PhaseMs() const { return uint64_t{period_ms_} * (on_ ? percent_ : 100 - percent_) / 100; }

  Mode mode_ = Mode::kRate;

  uint32_t bytes_per_second_ = 0;
  uint32_t credit_ = 0;
  uint64_t refilled_ms_ = 0;

  uint32_t period_ms_ = 0;
  uint32_t percent_ = 0;
  bool on_ = true;
  uint64_t phase_end_ms_ = 0;
};

}  // namespace orvik::spotify
