#include "airplay/support/crypto/chacha20_poly1305.h"

#include <algorithm>
#include <span>

#include "airplay/support/crypto/openssl.h"

namespace airplay {

struct ChaCha20Poly1305::Context {
  enum Direction { kDecrypt, kEncrypt };

  bool Process(Direction direction, const Nonce& nonce, ByteView associated, ByteView input,
               MutableByteView output) {
    std::array<uint8_t, 12> iv{};
    std::ranges::copy(nonce, iv.end() - nonce.size());
    return EVP_CipherInit_ex(cipher.get(), nullptr, nullptr, nullptr, iv.data(), direction) == 1 &&
           Update(associated, nullptr) && Update(input, output.data());
  }

  bool Update(ByteView input, uint8_t* output) {
    int length = 0;
    return input.empty() ||
           EVP_CipherUpdate(cipher.get(), output, &length, input.data(), static_cast<int>(input.size())) == 1;
  }

  bool Finish() {
    uint8_t nothing = 0;
    int length = 0;
    return EVP_CipherFinal_ex(cipher.get(), &nothing, &length) == 1;
  }

  bool ControlTag(int request, uint8_t* tag) {
    return EVP_CIPHER_CTX_ctrl(cipher.get(), request, kTagSize, tag) == 1;
  }

  const CipherContext cipher{EVP_CIPHER_CTX_new()};
};

ChaCha20Poly1305::ChaCha20Poly1305(std::span<const uint8_t, 32> key) : context_(std::make_unique<Context>()) {
  RequireCrypto(context_->cipher && EVP_CipherInit_ex(context_->cipher.get(), EVP_chacha20_poly1305(),
                                                      nullptr, key.data(), nullptr, Context::kEncrypt) == 1);
}

ChaCha20Poly1305::ChaCha20Poly1305(ChaCha20Poly1305&&) = default;
ChaCha20Poly1305& ChaCha20Poly1305::operator=(ChaCha20Poly1305&&) = default;
ChaCha20Poly1305::~ChaCha20Poly1305() = default;

OSStatus ChaCha20Poly1305::Seal(const Nonce& nonce, ByteView associated, ByteView plaintext,
                                MutableByteView output, std::span<uint8_t, kTagSize> tag) {
  if (output.size() < plaintext.size()) return kSizeErr;
  const bool sealed = context_->Process(Context::kEncrypt, nonce, associated, plaintext, output) &&
                      context_->Finish() && context_->ControlTag(EVP_CTRL_AEAD_GET_TAG, tag.data());
  return sealed ? kNoErr : kInternalErr;
}

OSStatus ChaCha20Poly1305::Open(const Nonce& nonce, ByteView associated, ByteView ciphertext,
                                std::span<const uint8_t, kTagSize> tag, MutableByteView output) {
  if (output.size() < ciphertext.size()) return kSizeErr;
  if (context_->Process(Context::kDecrypt, nonce, associated, ciphertext, output) &&
      context_->ControlTag(EVP_CTRL_AEAD_SET_TAG, const_cast<uint8_t*>(tag.data())) && context_->Finish()) {
    return kNoErr;
  }
  std::ranges::fill(output.first(ciphertext.size()), 0);
  return kAuthenticationErr;
}

void IncrementNonce(ChaCha20Poly1305::Nonce& nonce) {
  orvik::StoreLittle<uint64_t>(nonce.data(), orvik::LoadLittle<uint64_t>(nonce.data()) + 1);
}

}  // namespace airplay
