#pragma once

// The published primitives that the client's protocols are built from, taken from Mbed TLS.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "utility/bytes.h"

namespace orvik::spotify {

inline constexpr size_t kAesBlockSize = 16;

using Sha1Digest = std::array<uint8_t, 20>;
// A big-endian number of the 768-bit group of RFC 2409.
using DhNumber = std::array<uint8_t, 96>;

// A failure is reported to the integration as kSpErrorNoEntropy.
bool crypto_random_bytes(std::span<uint8_t> out);

Sha1Digest Sha1(ByteView data);
// Over the concatenation of `pieces`.
Sha1Digest HmacSha1(ByteView key, std::initializer_list<ByteView> pieces);
void crypto_pbkdf2_hmac_sha1(ByteView password, ByteView salt, unsigned iterations, std::span<uint8_t> out);
bool EqualInConstantTime(ByteView a, ByteView b);

// In place, with a key of 16, 24 or 32 bytes. The first two take whole blocks.
void AesEcbEncrypt(ByteView key, std::span<uint8_t> data);
void AesEcbDecrypt(ByteView key, std::span<uint8_t> data);
void AesCtr(ByteView key, std::span<const uint8_t, kAesBlockSize> counter, std::span<uint8_t> data);

// Diffie-Hellman with generator 2. None when memory is short.
std::optional<DhNumber> DhPublicValue(const DhNumber& secret);
std::optional<DhNumber> DhSharedSecret(ByteView peer_public_value, const DhNumber& secret);

// RSASSA-PKCS1-v1_5 with SHA-1 and the public exponent 65537.
bool VerifyRsaSha1(ByteView modulus, ByteView message, ByteView signature);

}  // namespace orvik::spotify
