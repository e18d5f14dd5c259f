#pragma once

// The device's Diffie-Hellman key pair, with which an app encrypts the credentials that it hands over.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "spotify/core/fixed_text.h"

namespace orvik::spotify {

// Outlives a logout, so that a key which an app has read stays valid.
struct CryptoContext {
  bool seeded = false;
  std::array<uint8_t, 96> private_key{};
  FixedText<135> public_key;  // Base64; computed when first asked for.
};

// Derives the private key from at least 16 random bytes, unless there is one. Returns 0 or kErrFailed.
int zc_seed_keys(CryptoContext& context, std::span<const uint8_t> seed);
// Null before seeding.
const char* zc_public_key(CryptoContext& context);
// Checks and decrypts the `blob` of addUser, giving a credentials blob. Both arguments are Base64.
std::optional<std::string> zc_decrypt_blob(const CryptoContext& context, std::string_view client_key,
                                           std::string_view blob);

}  // namespace orvik::spotify
