#pragma once

#include <cstddef>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"
#include "airplay/support/crypto/chacha20_poly1305.h"
#include "airplay/support/crypto/secret.h"

namespace airplay {

// Decrypts the payloads of an audio stream, in any order. One thread at a time.
class AudioDecryptor {
 public:
  virtual ~AudioDecryptor() = default;

  // `associated` is the part of the RTP header that the payload is bound to.
  virtual OSStatus Decrypt(ByteView associated, ByteView payload, MutableByteView plain,
                           size_t& plainSize) = 0;
};

// ChaCha20-Poly1305 under the stream's key. A payload is the ciphertext, its tag, and its own nonce.
class StreamKeyDecryptor final : public AudioDecryptor {
 public:
  explicit StreamKeyDecryptor(const SecretKey& key) : cipher_(key) {}

  OSStatus Decrypt(ByteView associated, ByteView payload, MutableByteView plain, size_t& plainSize) override;

 private:
  ChaCha20Poly1305 cipher_;
};

}  // namespace airplay
