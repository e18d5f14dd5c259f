#pragma once

#include <array>
#include <cstdint>

#include "utility/bytes.h"

namespace orvik::spotify {

// The generator of the hello's nonce. It is linear, so nothing secret may come from it.
struct HandshakeRandom {
  std::array<uint32_t, 8> words{};
  uint32_t accumulator = 0;
};

// Stirs `material` into the pool.
void SeedHandshakeRandom(HandshakeRandom& pool, ByteView material);
void apconn_random(HandshakeRandom& pool, MutableByteView out);

}  // namespace orvik::spotify
