#pragma once

// One-shot timers on the core clock. They fire at the start of a module pass, never early.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvik::spotify {

inline constexpr size_t kCoreTimerSlots = 8;

// Returns the timer's id, which is positive, or kErrFailed when all slots are armed.
int32_t core_timer_start(std::function<void()> callback, uint32_t delay_ms);
int core_timer_stop(int32_t id);
// Negative when overdue; kErrFailed for an unknown id.
int64_t core_timer_remaining_ms(int32_t id);
bool core_timer_is_armed(int32_t id);

// Owns at most one timer and stops it when destroyed. It is disarmed before its callback runs.
class ScopedTimer {
 public:
  ScopedTimer() = default;
  ~ScopedTimer() { Stop(); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

  // Replaces the running timer, if any. False when no slot is free.
  bool Start(uint32_t delay_ms, std::function<void()> callback);
  void Stop();
  bool armed() const { return core_timer_is_armed(id_); }
  int64_t remaining_ms() const { return core_timer_remaining_ms(id_); }

 private:
  int32_t id_ = 0;
};

// The modules' one-second tick: due when more than 1000 ms have passed since the last one.
class SecondTicker {
 public:
  bool Due(uint64_t now_ms) {
    if (now_ms - last_ms_ <= kPeriodMs) return false;
    last_ms_ = now_ms;
    return true;
  }

 private:
  static constexpr uint64_t kPeriodMs = 1000;
  uint64_t last_ms_ = 0;
};

}  // namespace orvik::spotify
