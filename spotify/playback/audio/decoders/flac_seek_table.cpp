/*
 * Turns a sample position into a byte offset by a straight line through two neighbouring points of
 * a FLAC seek table.
 */
#include "spotify/playback/audio/decoders/flac_seek_table.h"

#include <algorithm>
#include <limits>

namespace orvik::spotify {

std::optional<uint32_t> InterpolateSeekOffset(std::span<const FlacSeekPoint> points, uint64_t sample) {
  const auto usable = [&](size_t i) {
    return i < points.size() && points[i].sample != FlacSeekPoint::kPlaceholder;
  };
  // Placeholders sort to the end of a table, so a usable second point implies a usable first.
  if (!usable(1)) return std::nullopt;
  size_t index = 1;
  while (points[index].sample < sample && usable(index + 1)) ++index;
  const FlacSeekPoint& lower = points[index - 1];
  const FlacSeekPoint& upper = points[index];

  uint64_t offset = lower.byte_offset;
  // Keeps the unsigned differences from wrapping and the divisor from being 0. Between (0, 0) and
  // (44100, 10000), sample 22050 gives 5000, and sample 66150, past the last point, gives 15000.
  if (sample > lower.sample && upper.sample > lower.sample && upper.byte_offset > lower.byte_offset) {
    offset +=
        (sample - lower.sample) * (upper.byte_offset - lower.byte_offset) / (upper.sample - lower.sample);
  }
  return std::min<uint64_t>(offset, std::numeric_limits<uint32_t>::max());
}

}  // namespace orvik::spotify
