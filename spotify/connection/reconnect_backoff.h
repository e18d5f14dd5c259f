#pragma once

#include <cstdint>

namespace orvik::spotify {

// The delay between failed attempts to connect. It triples up to a maximum, with about 11 % of jitter so
// that many devices do not come back in step.
struct ReconnectBackoff {
  uint32_t initial_ms = 0;
  uint32_t maximum_ms = 0;
  uint32_t current_ms = 0;
};

void backoff_init(ReconnectBackoff& backoff, uint32_t initial_ms, uint32_t maximum_ms);
// Returns the current delay and moves on.
uint32_t backoff_next(ReconnectBackoff& backoff);
void backoff_reset(ReconnectBackoff& backoff);

}  // namespace orvik::spotify
