#pragma once

#include <array>
#include <cstdint>

#include "utility/bytes.h"

namespace airplay {

using orvik::AsBytes;
using orvik::AsText;
using orvik::Bytes;
using orvik::ByteView;
using orvik::MutableByteView;

// Sixteen bytes in the order in which they are printed.
using UUID = std::array<uint8_t, 16>;

inline Bytes ToBytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// The code written as 'lpcm' elsewhere: the first character is the most significant byte.
constexpr uint32_t FourCharCode(const char (&text)[5]) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<uint8_t>(text[i]);
  return code;
}

}  // namespace airplay
