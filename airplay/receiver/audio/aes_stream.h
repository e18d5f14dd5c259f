#pragma once

#include <cstdint>
#include <string_view>

#include "airplay/receiver/audio/audio_decryptor.h"
#include "airplay/support/crypto/aes.h"

// Streams under AES. No request leads here: the key exchanges that would are not implemented.

namespace airplay {

struct AESStreamKeys {
  Secret<AES128::kBlockSize> key;
  Secret<AES128::kBlockSize> iv;
};

// Each is the start of SHA-512 over its salt and the master key.
AESStreamKeys AirPlay_DeriveAESKeySHA512(ByteView masterKey, std::string_view keySalt,
                                         std::string_view ivSalt);
AESStreamKeys AirPlay_DeriveAESKeySHA512ForScreen(ByteView masterKey, uint64_t streamConnectionID);

// CBC from the same vector for every packet. What is left behind the last whole block is in clear.
class AESFrameDecryptor final : public AudioDecryptor {
 public:
  explicit AESFrameDecryptor(const AESStreamKeys& keys)
      : iv_(keys.iv), cipher_(AES128::Mode::kCBCDecrypt, keys.key, keys.iv) {}

  OSStatus Decrypt(ByteView associated, ByteView payload, MutableByteView plain, size_t& plainSize) override;

 private:
  Secret<AES128::kBlockSize> iv_;
  AES128 cipher_;
};

}  // namespace airplay
