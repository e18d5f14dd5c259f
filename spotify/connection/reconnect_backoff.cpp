#include "spotify/connection/reconnect_backoff.h"

#include <algorithm>
#include <utility>

#include "spotify/core/util_math.h"

namespace orvik::spotify {
namespace {

constexpr uint64_t kGrowth = 3;
constexpr uint64_t kJitterNumerator = 11034999836;
constexpr uint64_t kJitterDenominator = 100000000000;

}  // namespace

void backoff_init(ReconnectBackoff& backoff, uint32_t initial_ms, uint32_t maximum_ms) {
  backoff = {initial_ms, maximum_ms, initial_ms};
}

uint32_t backoff_next(ReconnectBackoff& backoff) {
  const uint64_t grown = std::min<uint64_t>(kGrowth * backoff.current_ms, backoff.maximum_ms);
  const auto jitter = static_cast<int32_t>(grown * kJitterNumerator / kJitterDenominator);
  const auto next = static_cast<uint32_t>(grown + util_random_in_range(-jitter, jitter));
  return std::exchange(backoff.current_ms, std::min(next, backoff.maximum_ms));
}

void backoff_reset(ReconnectBackoff& backoff) { backoff.current_ms = backoff.initial_ms; }

}  // namespace orvik::spotify
