#pragma once

#include <cstdint>

#include "airplay/receiver/clock/airtunes_time.h"

namespace airplay {

// The arithmetic of the NTP-style clock: a time counter that runs on up-ticks and is pulled onto the
// sender's timeline by measured offsets. It reads no clock and takes no lock; `now` is always up-ticks.
class NtpDiscipline {
 public:
  explicit NtpDiscipline(uint64_t now);

  // Folds the elapsed ticks in and, once a second, derives the rate from the offset still to be worked
  // off. The slew is only as smooth as the calls are frequent.
  void Update(uint64_t now);

  // Slews towards an offset of up to 128 ms; steps by a larger one, or on `reset`. True when it stepped.
  bool Adjust(int64_t offsetNanos, bool reset, uint64_t now);

  // The time at `ticks`, past or future, extrapolated at the present rate.
  AirTunesTime TimeAt(uint64_t ticks) const;

 private:
  // Nanoseconds, or nanoseconds per second, times 2^32.
  using Fixed64 = int64_t;

  void Slew(int64_t offsetNanos);
  void RecomputeScale();

  AirTunesTime time_;   // The time at lastCount_.
  uint64_t lastCount_;  // Up-ticks of the last update.
  uint64_t scale_;      // Units of AirTunesTime::frac to a tick.
  int32_t second_ = 1;  // Whole seconds at the last update.
  int32_t lastAdjustTime_ = 0;
  Fixed64 offset_ = 0;
  Fixed64 frequencyOffset_ = 0;
};

}  // namespace airplay
