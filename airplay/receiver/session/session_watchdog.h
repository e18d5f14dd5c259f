#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace airplay {

// Notices that a sender has gone silent. `now` is up-ticks. Not thread-safe.
class IdleWatch {
 public:
  // Any change in either counts as life.
  struct Counters {
    uint32_t receiveCount = 0;
    uint32_t activityCount = 0;
    bool operator==(const Counters&) const = default;
  };

  explicit IdleWatch(uint64_t now) : lastActivityTicks_(now), lastIdleLogTicks_(now) {}

  // How long the session has been idle, once that is longer than `limit`.
  std::optional<std::chrono::seconds> Check(Counters counters, std::chrono::seconds limit, uint64_t now);

 private:
  Counters last_;
  uint64_t lastActivityTicks_;
  uint64_t lastIdleLogTicks_;
};

// Sorts a session's minutes into clean and glitchy ones. Not thread-safe.
class GlitchPeriods {
 public:
  explicit GlitchPeriods(uint64_t now) : periodStartTicks_(now) {}

  // Closes and logs the current minute if it is over.
  void Update(int glitchTotal, uint64_t now);

  int glitchyPeriods() const { return glitchyPeriods_; }
  int glitchyPercent() const { return totalPeriods_ > 0 ? glitchyPeriods_ * 100 / totalPeriods_ : 0; }

 private:
  uint64_t periodStartTicks_;
  int glitchLast_ = 0;
  int glitchyPeriods_ = 0;
  int totalPeriods_ = 0;
};

}  // namespace airplay
