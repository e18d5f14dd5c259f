#pragma once

// Signed little-endian PCM samples of 8, 16, 24 or 32 bits.

#include <algorithm>
#include <cstdint>

namespace orvik::roon {

constexpr bool is_sample_width(uint32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The sample in the top bits of the result. Any other width reads as 0.
constexpr int32_t read_sample_aligned(const uint8_t* from, uint32_t bits) {
  if (!is_sample_width(bits)) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < bits / 8; ++i) value = value >> 8 | uint32_t{from[i]} << 24;
  return static_cast<int32_t>(value);
}

// Stores the top bits of the value. Any other width stores nothing.
constexpr void write_sample_aligned(uint32_t bits, int32_t value, uint8_t* to) {
  if (!is_sample_width(bits)) return;
  for (uint32_t i = 0; i < bits / 8; ++i) to[i] = static_cast<uint8_t>(value >> (32 - bits + 8 * i));
}

// The same with the sample in the low bits, sign-extended.
constexpr int32_t component_read_sample_le(const uint8_t* from, uint32_t bits) {
  return is_sample_width(bits) ? read_sample_aligned(from, bits) >> (32 - bits) : 0;
}

constexpr void component_write_sample_le(uint32_t bits, int32_t value, uint8_t* to) {
  if (is_sample_width(bits)) write_sample_aligned(bits, value << (32 - bits), to);
}

constexpr int32_t saturate32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace orvik::roon
