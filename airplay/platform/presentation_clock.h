#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "bus/ovdbus.h"

namespace airplay {

// Estimates when the samples that the player pulls will be heard, from the player's reports of its clock.
// Any thread may call it; times are nanoseconds of CLOCK_MONOTONIC_RAW.
class PresentationClock {
 public:
  static constexpr uint32_t kSinkBufferMs = 150;

  // For a new socket, whose clock is not ready yet.
  void Reset() {
    const std::lock_guard lock(mutex_);
    ready_system_clock_.reset();
  }

  void clock_update(const OVDBusClockValue& value) {
    const std::lock_guard lock(mutex_);
    clock_value_ = value;
  }

  void clock_ready() {
    const std::lock_guard lock(mutex_);
    ready_system_clock_ = clock_value_.system_clock;
  }

  uint64_t HostTime(uint64_t now) const {
    const std::lock_guard lock(mutex_);
    if (!ready_system_clock_) return now + kSinkBufferNs;
    // By as much as the player's clock has fallen behind the system's, everything is heard later.
    const uint64_t elapsed = now > clock_value_.system_clock ? now - clock_value_.system_clock : 0;
    const uint64_t lag = now - (*ready_system_clock_ + clock_value_.player_clock + elapsed);
    return now + lag + kReadyDelayNs + kSinkBufferNs;
  }

 private:
  static constexpr uint64_t kSinkBufferNs = kSinkBufferMs * uint64_t{1'000'000};
  static constexpr uint64_t kReadyDelayNs =
      200'000'000;  // How long its clock has run when the player says ready.

  mutable std::mutex mutex_;
  OVDBusClockValue clock_value_{};
  std::optional<uint64_t> ready_system_clock_;
};

}  // namespace airplay
