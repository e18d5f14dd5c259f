#pragma once

// Integer scaling, random numbers and the retry rules.

#include <cstdint>

namespace orvik::spotify {

// a * b / c with a 64-bit product; 0 when c is 0.
constexpr uint64_t util_muldiv(uint32_t a, uint32_t b, uint32_t c) { return c ? uint64_t{a} * b / c : 0; }
constexpr uint64_t util_muldiv_round(uint32_t a, uint32_t b, uint32_t c) {
  return c ? (uint64_t{a} * b + c / 2) / c : 0;
}
// The rounded duration of `amount` bytes; 0 when the rate is unknown.
constexpr uint32_t util_bytes_to_ms(uint64_t amount, uint32_t unit_size, uint32_t units_per_second) {
  const uint64_t per_second = uint64_t{unit_size} * units_per_second;
  return per_second ? static_cast<uint32_t>((amount * 1000 + per_second / 2) / per_second) : 0;
}

uint32_t util_random_u32();
// Uniform from `low` to `high`, both included.
int32_t util_random_in_range(int32_t low, int32_t high);

// An operation that failed with a permanent error is not retried.
bool util_error_is_permanent(int error);
constexpr bool util_error_in_200_block(int error) { return error >= -205 && error <= -200; }
// From 0: a random 1 to 999 ms. After that twice the previous delay, up to 16 s.
uint32_t util_next_backoff_ms(uint32_t previous_ms);

}  // namespace orvik::spotify
