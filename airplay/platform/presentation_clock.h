#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "bus/ovdbus.h"

namespace airplay {

// Estimates when the samples that the player pulls will be heard, from the pace of its pulls once its clock
// runs. The clock's news may come from any thread; HostTime expects one puller, in sample order. Times are
// nanoseconds of CLOCK_MONOTONIC_RAW.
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
    ready_ = false;
    sampleRate_ = sampleRate;
    schedule_.reset();
    firstPull_.reset();
    withoutClock_ = false;
  }

  // The player's clock runs, and with it the pulls keep to the pace at which its sink plays.
  void clock_ready() {
    const std::lock_guard lock(mutex_);
    ready_ = true;
  }

  // What the player's clock reads changes nothing: the pulls follow its sink already, and adding how far its
  // clock falls behind this machine's as well would count the sink's pace twice.
  void clock_update(const OVDBusClockValue& /*value*/) {}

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
    return Placement{Scheduled(now, sampleTime) + kSinkBufferNs, first};
  }

 private:
  static constexpr uint64_t kSinkBufferNs = kSinkBufferMs * uint64_t{1'000'000};
  // The player pulls when its buffer has room, and a busy machine delays any pull by some milliseconds: the
  // moment of a single pull says little of when its samples are heard, and a timeline fitted to each one
  // would jitter by as much. The pulls that come earliest for their samples keep to the player's pace, so
  // the schedule follows them, and creeps later by 0.2 ms a second, more than any sound card's crystal is
  // off, in case the player's pace is slower than this machine's clock. A pull that comes late by less than
  // the sink holds was heard on time all the same, so the schedule keeps; one that comes later than that
  // means that the sink ran dry, and the schedule moves there at once.
  static constexpr uint64_t kCreepDivisor = 5000;  // 0.2 ms a second

  struct Schedule {
    uint32_t sample = 0;  // A pull's sample time on the player's pace,
    uint64_t at = 0;      // and when it came.
  };

  uint64_t Scheduled(uint64_t now, uint32_t sampleTime) {
    if (schedule_) {
      // The sample count wraps; the distance from the last pull on the schedule does not.
      const uint32_t samples = sampleTime - schedule_->sample;
      const uint64_t elapsed = sampleRate_ ? uint64_t{samples} * 1'000'000'000 / sampleRate_ : 0;
      const uint64_t due = schedule_->at + elapsed + (now - schedule_->at) / kCreepDivisor;
      if (now > due && now - due <= kSinkBufferNs) return due;
    }
    // Earlier than the schedule, or so late that the sink ran dry: from this pull on, the schedule is its.
    schedule_ = Schedule{sampleTime, now};
    return now;
  }

  std::mutex mutex_;
  bool ready_ = false;
  uint32_t sampleRate_ = 0;
  std::optional<Schedule> schedule_;
  std::optional<uint64_t> firstPull_;
  bool withoutClock_ = false;
};

}  // namespace airplay
