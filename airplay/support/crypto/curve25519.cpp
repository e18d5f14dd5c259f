#include "airplay/support/crypto/curve25519.h"

#include <openssl/err.h>

#include "airplay/support/crypto/openssl.h"
#include "airplay/support/crypto/random.h"

namespace airplay {
namespace {

using Key = orvik::CPtr<EVP_PKEY, EVP_PKEY_free>;

Key LoadSecret(int type, const SecretKey& bytes) {
  Key key(EVP_PKEY_new_raw_private_key(type, nullptr, bytes.data(), bytes.size()));
  RequireCrypto(key != nullptr);
  return key;
}

Key LoadPublic(int type, const PublicKey& bytes) {
  return Key(EVP_PKEY_new_raw_public_key(type, nullptr, bytes.data(), bytes.size()));
}

PublicKey PublicPart(const Key& key) {
  PublicKey bytes{};
  size_t size = bytes.size();
  RequireCrypto(EVP_PKEY_get_raw_public_key(key.get(), bytes.data(), &size) == 1);
  return bytes;
}

}  // namespace

PublicKey X25519PublicKey(const SecretKey& secretKey) {
  return PublicPart(LoadSecret(EVP_PKEY_X25519, secretKey));
}

OSStatus X25519SharedSecret(const SecretKey& secretKey, const PublicKey& peerKey, SecretKey& shared) {
  const Key ours = LoadSecret(EVP_PKEY_X25519, secretKey);
  const Key theirs = LoadPublic(EVP_PKEY_X25519, peerKey);
  const KeyContext context(EVP_PKEY_CTX_new(ours.get(), nullptr));
  size_t size = shared.size();
  // libcrypto itself refuses an all-zero result, in constant time.
  const bool derived = theirs && context && EVP_PKEY_derive_init(context.get()) == 1 &&
                       EVP_PKEY_derive_set_peer(context.get(), theirs.get()) == 1 &&
                       EVP_PKEY_derive(context.get(), shared.data(), &size) == 1;
  ERR_clear_error();
  return derived ? kNoErr : kMalformedErr;
}

PublicKey Ed25519PublicKey(const SecretKey& secretKey) {
  return PublicPart(LoadSecret(EVP_PKEY_ED25519, secretKey));
}

OSStatus Ed25519MakeKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  AP_RETURN_IF_ERROR(RandomBytes(secretKey));
  publicKey = Ed25519PublicKey(secretKey);
  return kNoErr;
}

Signature Ed25519Sign(ByteView message, const SecretKey& secretKey) {
  const Key key = LoadSecret(EVP_PKEY_ED25519, secretKey);
  const DigestContext context(EVP_MD_CTX_new());
  Signature signature{};
  size_t size = signature.size();
  RequireCrypto(context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) == 1);
  return signature;
}

bool Ed25519Verify(ByteView message, const Signature& signature, const PublicKey& publicKey) {
  const Key key = LoadPublic(EVP_PKEY_ED25519, publicKey);
  const DigestContext context(EVP_MD_CTX_new());
  return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace airplay
