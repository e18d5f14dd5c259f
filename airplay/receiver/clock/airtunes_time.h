#pragma once

#include <cstdint>

namespace airplay {

// Values of AirTunesTime::flags; zero is a valid time.
inline constexpr uint32_t kAirTunesTimeFlag_Invalid = 1;
inline constexpr uint32_t kAirTunesTimeFlag_TimelineLost = 2;

// Seconds from 1900, where the times in timing packets start, to 1970, where network time does.
inline constexpr uint32_t kNTPvsUnixSeconds = 2208988800;

// An instant on a sender's timeline ("network time").
struct AirTunesTime {
  uint64_t timelineID = 0;  // Zero on an NTP-style clock, the grandmaster's identity on a PTP-backed one.
  int32_t secs = 0;
  uint64_t frac = 0;  // In units of 2^-64 s.
  uint32_t flags = 0;

  // Both wrap in the seconds, and leave timeline and flags alone.
  constexpr void Add(uint32_t seconds, uint64_t fraction) {
    frac += fraction;
    secs = static_cast<int32_t>(static_cast<uint32_t>(secs) + seconds + (frac < fraction ? 1 : 0));
  }
  constexpr void Subtract(uint32_t seconds, uint64_t fraction) {
    secs = static_cast<int32_t>(static_cast<uint32_t>(secs) - seconds - (frac < fraction ? 1 : 0));
    frac -= fraction;
  }

  constexpr double ToSeconds() const { return secs + static_cast<double>(frac) * 0x1p-64; }

  // The 32.32 fixed-point form. No epoch is added.
  constexpr uint64_t ToNTP() const { return uint64_t{static_cast<uint32_t>(secs)} << 32 | frac >> 32; }

  // Subtracts before converting, because a double cannot resolve a sample at decades from the epoch.
  constexpr double SecondsSince(const AirTunesTime& earlier) const {
    AirTunesTime difference = *this;
    difference.Subtract(static_cast<uint32_t>(earlier.secs), earlier.frac);
    return difference.ToSeconds();
  }

  bool operator==(const AirTunesTime&) const = default;
};

}  // namespace airplay
