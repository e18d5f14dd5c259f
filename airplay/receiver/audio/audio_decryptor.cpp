#include "airplay/receiver/audio/audio_decryptor.h"

#include "utility/bytes.h"

namespace airplay {

OSStatus StreamKeyDecryptor::Decrypt(ByteView associated, ByteView payload, MutableByteView plain,
                                     size_t& plainSize) {
  constexpr size_t kTagSize = ChaCha20Poly1305::kTagSize;
  ChaCha20Poly1305::Nonce nonce{};
  if (payload.size() < kTagSize + nonce.size()) return kSizeErr;
  plainSize = payload.size() - kTagSize - nonce.size();
  if (plainSize > plain.size()) return kSizeErr;

  orvik::ByteReader reader(payload);
  const ByteView ciphertext = reader.Take(plainSize);
  const auto tag = reader.Take(kTagSize).first<kTagSize>();
  reader.CopyTo(nonce);
  return cipher_.Open(nonce, associated, ciphertext, tag, plain.first(plainSize));
}

}  // namespace airplay
