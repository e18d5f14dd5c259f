#include "airplay/support/crypto/aes.h"

#include "airplay/support/crypto/openssl.h"

namespace airplay {

struct AES128::Context {
  const CipherContext cipher{EVP_CIPHER_CTX_new()};
  bool wholeBlocks = false;
};

AES128::AES128(Mode mode, Block key, Block iv) : context_(std::make_unique<Context>()) {
  context_->wholeBlocks = mode != Mode::kCTR;
  const EVP_CIPHER* type = mode == Mode::kCTR ? EVP_aes_128_ctr() : EVP_aes_128_cbc();
  RequireCrypto(context_->cipher && EVP_CipherInit_ex(context_->cipher.get(), type, nullptr, key.data(),
                                                      iv.data(), mode != Mode::kCBCDecrypt) == 1);
  EVP_CIPHER_CTX_set_padding(context_->cipher.get(), 0);
}

AES128::AES128(AES128&&) = default;
AES128& AES128::operator=(AES128&&) = default;
AES128::~AES128() = default;

OSStatus AES128::Update(ByteView input, MutableByteView output) {
  if (output.size() < input.size() || (context_->wholeBlocks && input.size() % kBlockSize != 0))
    return kSizeErr;
  if (input.empty()) return kNoErr;
  int length = 0;
  return EVP_CipherUpdate(context_->cipher.get(), output.data(), &length, input.data(),
                          static_cast<int>(input.size())) == 1
             ? kNoErr
             : kInternalErr;
}

void AES128::Restart(Block iv) {
  constexpr int kKeepDirection = -1;
  RequireCrypto(
      EVP_CipherInit_ex(context_->cipher.get(), nullptr, nullptr, nullptr, iv.data(), kKeepDirection) == 1);
}

}  // namespace airplay
