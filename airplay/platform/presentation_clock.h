#pragma once

#include <algorithm>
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
  void Reset(uint32_t sampleRate) {
    const std::lock_guard lock(mutex_);
    ready_.reset();
    sample_rate_ = sampleRate;
    schedule_.reset();
  }

  void clock_update(const OVDBusClockValue& value) {
    const std::lock_guard lock(mutex_);
    clock_value_ = value;
  }

  void clock_ready() {
    const std::lock_guard lock(mutex_);
    ready_ = clock_value_;
  }

  bool ready() const {
    const std::lock_guard lock(mutex_);
    return ready_.has_value();
  }

  // When the samples from `sampleTime` on, pulled at `now`, are heard.
  uint64_t HostTime(uint64_t now, uint32_t sampleTime) {
    const std::lock_guard lock(mutex_);
    return Scheduled(now, sampleTime) + Lag() + kSinkBufferNs;
  }

 private:
  static constexpr uint64_t kSinkBufferNs = kSinkBufferMs * uint64_t{1'000'000};
  // The player pulls when its buffer has room, and a busy machine delays any pull by some milliseconds: the
  // moment of a single pull says little of when its samples are heard, and a timeline fitted to each one
  // would jitter by as much. The pulls that come earliest for their samples keep to the player's pace, so
  // the schedule follows them, and creeps later by up to 1 ms a second in case the player's pace is slower
  // than this machine's clock. Pulls that all come 20 ms or more behind it for 200 ms mean that the player
  // stopped pulling for a while, and the schedule moves there at once.
  static constexpr uint64_t kCreepPerSecondNs = 1'000'000;
  static constexpr uint64_t kLateNs = 20'000'000;
  static constexpr uint64_t kLateForNs = 200'000'000;

  // Where sample 0 would have been pulled, on the player's pace.
  struct Schedule {
    uint64_t origin = 0;
    uint64_t seen = 0;                  // When it was last moved.
    std::optional<uint64_t> lateSince;  // The first of the pulls that have come late in a row.
  };

  uint64_t Scheduled(uint64_t now, uint32_t sampleTime) {
    const uint64_t offset = sample_rate_ ? uint64_t{sampleTime} * 1'000'000'000 / sample_rate_ : 0;
    const uint64_t origin = now - offset;
    if (!schedule_) {
      schedule_ = Schedule{origin, now, {}};
      return now;
    }
    Schedule& schedule = *schedule_;
    const uint64_t crept = schedule.origin + (now - schedule.seen) * kCreepPerSecondNs / 1'000'000'000;
    const bool late = origin > crept + kLateNs;
    if (!late) {
      schedule.lateSince.reset();
    } else if (!schedule.lateSince) {
      schedule.lateSince = now;
    }
    if (late && now - *schedule.lateSince < kLateForNs) return crept + offset;
    schedule.origin = std::min(origin, crept);
    if (late) schedule.origin = origin, schedule.lateSince.reset();
    schedule.seen = now;
    return schedule.origin + offset;
  }

  // By as much as the player's clock has fallen behind the system's since it became ready, everything is
  // heard later. Before that nothing is known of it, so the estimate is the same before and after.
  // The sums wrap, as a player's clock that runs ahead gives a lag below zero.
  uint64_t Lag() const {
    if (!ready_) return 0;
    const uint64_t system_since_ready = clock_value_.system_clock - ready_->system_clock;
    const uint64_t player_since_ready = clock_value_.player_clock - ready_->player_clock;
    return system_since_ready - player_since_ready;
  }

  mutable std::mutex mutex_;
  OVDBusClockValue clock_value_{};
  std::optional<OVDBusClockValue> ready_;
  uint32_t sample_rate_ = 0;
  std::optional<Schedule> schedule_;
};

}  // namespace airplay
