#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "airplay/support/value/conversions.h"

namespace airplay {

// A sender's volume runs from -30 dB to 0 dB, with one value of its own for mute.
inline constexpr double kAirTunesMinVolumeDB = -30;
inline constexpr double kAirTunesMaxVolumeDB = 0;
inline constexpr double kAirTunesSilenceVolumeDB = -144;

// Stands in for a stored volume of exactly 0 dB, which cannot be told from one that was never set.
inline constexpr double kAirTunesDefaultVolumeDB = -12.0412;

inline constexpr uint32_t kMaxVolumePercent = 100;
inline constexpr double kVolumePercentPerDB = 3.3;

// The device's percent for a sender's volume, before rounding.
constexpr double VolumeDBToPercent(double decibels) {
  if (decibels <= kAirTunesMinVolumeDB) return 0;
  return std::min<double>(kMaxVolumePercent + kVolumePercentPerDB * decibels, kMaxVolumePercent);
}

// The gain, from 0 to 1.
inline double VolumeDBToLinear(double decibels) {
  if (decibels <= kAirTunesSilenceVolumeDB) return 0;
  return decibels >= kAirTunesMaxVolumeDB ? 1 : std::pow(10.0f, static_cast<float>(decibels) / 20);
}

// Nothing for what is not a number: read as zero it would mean full volume.
inline std::optional<double> ReadVolumeDB(ValueView value) {
  if (!value || (value->Type() != CFTypeID::kNumber && value->Type() != CFTypeID::kString))
    return std::nullopt;
  OSStatus err = kNoErr;
  const double decibels = CFGetDouble(value, &err);
  if (err || std::isnan(decibels)) return std::nullopt;
  return decibels;
}

}  // namespace airplay
