#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvik::spotify {

// One entry of a FLAC seek table.
struct FlacSeekPoint {
  static constexpr uint64_t kPlaceholder = ~uint64_t{0};

  uint64_t sample = 0;
  uint64_t byte_offset = 0;
};

// Interpolates between the two points around `sample`, or beyond the last two. Nothing with fewer than two.
std::optional<uint32_t> InterpolateSeekOffset(std::span<const FlacSeekPoint> points, uint64_t sample);

}  // namespace orvik::spotify
