#pragma once

#include <memory>
#include <span>

#include "airplay/support/base/status.h"
#include "airplay/support/crypto/secret.h"

namespace airplay {

// The AEAD of RFC 8439 under one key, with four zero bytes before an 8-byte nonce.
// Allocates only when made. For one thread at a time.
class ChaCha20Poly1305 {
 public:
  static constexpr size_t kTagSize = 16;
  using Nonce = std::array<uint8_t, 8>;

  explicit ChaCha20Poly1305(std::span<const uint8_t, 32> key);
  ChaCha20Poly1305(ChaCha20Poly1305&&);
  ChaCha20Poly1305& operator=(ChaCha20Poly1305&&);
  ~ChaCha20Poly1305();

  // `output` holds at least as much as the input, and is either the same memory or apart from it.
  OSStatus Seal(const Nonce& nonce, ByteView associated, ByteView plaintext, MutableByteView output,
                std::span<uint8_t, kTagSize> tag);

  // kAuthenticationErr, and zeros in `output`, if the tag is wrong.
  OSStatus Open(const Nonce& nonce, ByteView associated, ByteView ciphertext,
                std::span<const uint8_t, kTagSize> tag, MutableByteView output);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Counts a little-endian nonce up by one.
void IncrementNonce(ChaCha20Poly1305::Nonce& nonce);

}  // namespace airplay
