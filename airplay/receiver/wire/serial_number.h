#pragma once

#include <cstdint>

namespace airplay {

// Arithmetic on packet sequence numbers, which wrap after `bits` bits.
class SequenceSpace {
 public:
  explicit constexpr SequenceSpace(int bits) : mask_((uint32_t{1} << bits) - 1) {}

  constexpr uint32_t Next(uint32_t seq) const { return (seq + 1) & mask_; }

  // How many steps forward it takes to get from one number to the other.
  constexpr uint32_t Distance(uint32_t from, uint32_t to) const { return (to - from) & mask_; }

  constexpr bool Precedes(uint32_t a, uint32_t b) const { return Distance(b, a) > mask_ / 2; }

 private:
  uint32_t mask_;
};

inline constexpr SequenceSpace kRealtimeSequence(16);
inline constexpr SequenceSpace kBufferedSequence(24);

// a - b for sample times, which wrap after 32 bits.
constexpr int32_t SampleDifference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// |a - b| likewise.
constexpr uint32_t SampleDistance(uint32_t a, uint32_t b) {
  return SampleDifference(a, b) < 0 ? b - a : a - b;
}

}  // namespace airplay
