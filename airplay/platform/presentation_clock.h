#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "bus/ovdbus.h"

namespace airplay {

// Estimates when the samples that the player pulls will be heard, from the player's reports of its clock.
// Reports may come from any thread; HostTime expects one puller, in sample order. Times are nanoseconds of
// CLOCK_MONOTONIC_RAW.
class PresentationClock {
 public:
  static constexpr uint32_t kSinkBufferMs = 150;
  // A player that pulls this long without a clock is taken to have none: the stream is placed from the pulls.
  static constexpr uint64_t kNoClockForNs = 1'000'000'000;

  struct Placement {
    uint64_t hostTime = 0;
    bool firstWithoutClock = false;  // The first pull placed although the player's clock never became ready.
  };

  // For a new socket, whose clock is not ready yet.
  void Reset(uint32_t sampleRate) {
    const std::lock_guard lock(mutex_);
    ready_.reset();
    sample_rate_ = sampleRate;
    schedule_.reset();
    firstPull_.reset();
    withoutClock_ = false;
  }

  void clock_update(const OVDBusClockValue& value) {
    const std::lock_guard lock(mutex_);
    clock_value_ = value;
  }

  void clock_ready() {
    const std::lock_guard lock(mutex_);
    ready_ = clock_value_;
  }

  // When the samples from `sampleTime` on, pulled at `now`, are heard. Until its clock runs, the player fills
  // its buffer at a pace of its own, which says nothing of that: then there is no answer, for up to
  // kNoClockForNs of pulls.
  std::optional<Placement> HostTime(uint64_t now, uint32_t sampleTime) {
    const std::lock_guard lock(mutex_);
    bool first = false;
    if (!ready_) {
      if (!firstPull_) firstPull_ = now;
      if (now - *firstPull_ < kNoClockForNs) return std::nullopt;
      first = !std::exchange(withoutClock_, true);
    }
    return Placement{Scheduled(now, sampleTime) + Lag() + kSinkBufferNs, first};
  }

 private:
  static constexpr uint64_t kSinkBufferNs = kSinkBufferMs * uint64_t{1'000'000};
  // The player pulls when its buffer has room, and a busy machine delays any pull by some milliseconds: the
  // moment of a single pull says little of when its samples are heard, and a timeline fitted to each one
  // would jitter by as much. The pulls that come earliest for their samples keep to the player's pace, so
  // the schedule follows them, and creeps later by 1 ms a second in case the player's pace is slower than
  // this machine's clock. Pulls that all come 20 ms or more behind it for 200 ms, or one that comes so
  // late after a gap of as much, mean that the player stopped pulling for a while, and the schedule moves
  // there at once.
  static constexpr uint64_t kCreepDivisor = 1000;  // 1 ms a second
  static constexpr uint64_t kLateNs = 20'000'000;
  static constexpr uint64_t kLateForNs = 200'000'000;

  struct Schedule {
    uint32_t sample = 0;                // The last pull's sample time,
    uint64_t at = 0;                    // when it is pulled on the player's pace,
    uint64_t seen = 0;                  // and when it was pulled.
    std::optional<uint64_t> lateSince;  // The first of the pulls that have come late in a row.
    uint64_t lastPull = 0;
  };

  uint64_t Scheduled(uint64_t now, uint32_t sampleTime) {
    if (!schedule_) {
      schedule_ = Schedule{sampleTime, now, now, {}, now};
      return now;
    }
    Schedule& schedule = *schedule_;
    // The sample count wraps; the distance from the last pull does not.
    const uint32_t samples = sampleTime - schedule.sample;
    const uint64_t elapsed = sample_rate_ ? uint64_t{samples} * 1'000'000'000 / sample_rate_ : 0;
    const uint64_t sinceSeen = now - schedule.seen;
    const uint64_t due = schedule.at + elapsed + sinceSeen / kCreepDivisor;
    const bool late = now > due + kLateNs;
    const uint64_t gap = now - std::exchange(schedule.lastPull, now);
    if (!late) {
      schedule.lateSince.reset();
    } else if (!schedule.lateSince) {
      schedule.lateSince = now;
    }
    const bool stalled = late && (gap > kLateNs || now - *schedule.lateSince >= kLateForNs);
    if (late && !stalled) return due;  // Kept on the schedule, which stays as it was.
    const uint64_t at = late ? now : std::min(now, due);
    schedule = Schedule{sampleTime, at, now, {}, now};
    return at;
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

  std::mutex mutex_;
  OVDBusClockValue clock_value_{};
  std::optional<OVDBusClockValue> ready_;
  uint32_t sample_rate_ = 0;
  std::optional<Schedule> schedule_;
  std::optional<uint64_t> firstPull_;
  bool withoutClock_ = false;
};

}  // namespace airplay
