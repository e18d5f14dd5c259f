#pragma once

#include <chrono>
#include <cstdint>

namespace airplay::ptp {

using Nanoseconds = std::chrono::nanoseconds;

// A reading of the stack's local time base, CLOCK_MONOTONIC_RAW.
using LocalTime = Nanoseconds;

// A time as messages carry it. Its 48 bits of seconds exceed 64 bits of nanoseconds, so arithmetic on
// another clock's times is done in doubles.
struct Timestamp {
  static constexpr Timestamp Of(LocalTime time) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(time);
    return {static_cast<uint64_t>(whole.count()), static_cast<uint32_t>((time - whole).count())};
  }

  constexpr double ToNanoseconds() const { return static_cast<double>(seconds) * 1e9 + nanoseconds; }
  constexpr double ToSeconds() const { return ToNanoseconds() / 1e9; }
  bool operator==(const Timestamp&) const = default;

  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// 2^exponent times `base`: message intervals travel as logarithms.
constexpr Nanoseconds ScaleByLog2(Nanoseconds base, int exponent) {
  constexpr int kBits = 63;
  if (exponent < 0) return Nanoseconds(exponent < -kBits ? 0 : base.count() >> -exponent);
  if (exponent >= kBits || base.count() > Nanoseconds::max().count() >> exponent) return Nanoseconds::max();
  return Nanoseconds(base.count() << exponent);
}

}  // namespace airplay::ptp
