#pragma once

#include "airplay/support/base/status.h"
#include "airplay/support/crypto/secret.h"

namespace airplay {

using PublicKey = std::array<uint8_t, 32>;
using Signature = std::array<uint8_t, 64>;

PublicKey X25519PublicKey(const SecretKey& secretKey);

// kMalformedErr for a peer key of small order, which would give an all-zero secret.
OSStatus X25519SharedSecret(const SecretKey& secretKey, const PublicKey& peerKey, SecretKey& shared);

// An Ed25519 secret key is the 32-byte seed of RFC 8032.
PublicKey Ed25519PublicKey(const SecretKey& secretKey);
OSStatus Ed25519MakeKeyPair(PublicKey& publicKey, SecretKey& secretKey);
Signature Ed25519Sign(ByteView message, const SecretKey& secretKey);
bool Ed25519Verify(ByteView message, const Signature& signature, const PublicKey& publicKey);

}  // namespace airplay
