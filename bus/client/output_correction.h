#pragma once

// The platform keeps brightness as -25..25 and boost as 0..100. Sources see both centred on 0.

#include <cstdint>

namespace orvik {

inline constexpr int32_t kBoostCentre = 50;

constexpr bool IsBrightness(int32_t value) { return value >= -25 && value <= 25; }
constexpr bool IsPlatformBoost(int32_t value) { return value >= 0 && value <= 2 * kBoostCentre; }

}  // namespace orvik
