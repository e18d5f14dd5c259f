#pragma once

// Clocks, sleep, randomness and thread identity on Linux.

#include <cstdint>
#include <span>

namespace orvik::spotify {

// The monotonic clock, for every timer and time-out.
uint64_t posix_time_ms();
uint64_t posix_wall_time_ms();
void posix_sleep_ms(uint32_t ms);

// From "/dev/urandom", which stays open.
bool posix_random_bytes(std::span<uint8_t> out);

int32_t posix_thread_id();
inline bool posix_thread_id_equal(int32_t a, int32_t b) { return a == b; }

}  // namespace orvik::spotify
