#include "airplay/support/crypto/digest.h"

#include <openssl/hmac.h>

#include "airplay/support/crypto/openssl.h"
#include "airplay/support/crypto/secret.h"

namespace airplay {

Bytes Hash(HashAlgorithm algorithm, std::initializer_list<ByteView> pieces) {
  const EVP_MD* type = algorithm == HashAlgorithm::kMD5    ? EVP_md5()
                       : algorithm == HashAlgorithm::kSHA1 ? EVP_sha1()
                                                           : EVP_sha512();
  const DigestContext context(EVP_MD_CTX_new());
  RequireCrypto(context && EVP_DigestInit_ex(context.get(), type, nullptr) == 1);
  for (const ByteView piece : pieces)
    RequireCrypto(EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1);
  Bytes digest(EVP_MD_get_size(type));
  RequireCrypto(EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) == 1);
  return digest;
}

// Built on HMAC because libcrypto's own HKDF refuses an empty secret and long infos.
void HKDF_SHA512(ByteView secret, ByteView salt, ByteView info, MutableByteView key) {
  using Digest = Secret<64>;
  const auto mac = [](ByteView macKey, ByteView message) {
    Digest digest;
    RequireCrypto(HMAC(EVP_sha512(), macKey.data(), static_cast<int>(macKey.size()), message.data(),
                       message.size(), digest.data(), nullptr));
    return digest;
  };
  const Digest pseudoRandomKey = mac(salt.empty() ? ByteView(Digest()) : salt, secret);
  SecretBytes input;
  for (uint8_t counter = 1; !key.empty(); ++counter) {
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(counter);
    const Digest block = mac(pseudoRandomKey, input);
    const size_t count = std::min(block.size(), key.size());
    std::copy_n(block.begin(), count, key.begin());
    key = key.subspan(count);
    input.assign(block.begin(), block.end());
  }
}

bool ConstantTimeEqual(ByteView left, ByteView right) {
  return left.size() == right.size() && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace airplay
