#include "spotify/connection/handshake_random.h"

#include <bit>

namespace orvik::spotify {

void SeedHandshakeRandom(HandshakeRandom& pool, ByteView material) {
  for (uint32_t carry : material) {
    const auto stir = [&carry](uint32_t& word) {
      const uint32_t sum = word + carry + 31337;
      carry = word = sum + std::rotl(sum, 13);
    };
    for (uint32_t& word : pool.words) stir(word);
    stir(pool.accumulator);
  }
}

void apconn_random(HandshakeRandom& pool, MutableByteView out) {
  for (uint8_t& byte : out) {
    const uint32_t accumulator = pool.accumulator;
    uint32_t& word = pool.words[(accumulator >> 20) % pool.words.size()];
    pool.accumulator = accumulator * 134775813 + word + 1;
    word = word * 214013 + 2531011;
    byte = static_cast<uint8_t>((accumulator + word) >> 23);
  }
}

}  // namespace orvik::spotify
