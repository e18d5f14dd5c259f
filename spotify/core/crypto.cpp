#include "spotify/core/crypto.h"

#include <mbedtls/aes.h>
#include <mbedtls/bignum.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha1.h>

#include <new>
#include <utility>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/log.h"
#include "spotify/core/mbedtls_object.h"
#include "spotify/core/posix_system.h"

namespace orvik::spotify {
namespace {

constexpr char kGroupPrime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A63A3620FFFFFFFFFFFFFFFF";
constexpr uint8_t kGenerator[] = {2};
constexpr uint8_t kRsaExponent[] = {1, 0, 1};

void InitRsa(mbedtls_rsa_context* rsa) { mbedtls_rsa_init(rsa, MBEDTLS_RSA_PKCS_V15, 0); }

using Aes = MbedTlsObject<mbedtls_aes_context, mbedtls_aes_init, mbedtls_aes_free>;
using BigNumber = MbedTlsObject<mbedtls_mpi, mbedtls_mpi_init, mbedtls_mpi_free>;
using Rsa = MbedTlsObject<mbedtls_rsa_context, InitRsa, mbedtls_rsa_free>;

// A context for HMAC-SHA1. Setting it up can fail only for lack of memory.
struct HmacContext : MbedTlsObject<mbedtls_md_context_t, mbedtls_md_init, mbedtls_md_free> {
  HmacContext() {
    if (mbedtls_md_setup(get(), mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1) != 0) throw std::bad_alloc();
  }
};

void CryptBlocks(Aes& aes, int mode, std::span<uint8_t> data) {
  for (; data.size() >= kAesBlockSize; data = data.subspan(kAesBlockSize)) {
    mbedtls_aes_crypt_ecb(aes.get(), mode, data.data(), data.data());
  }
}

}  // namespace

bool crypto_random_bytes(std::span<uint8_t> out) {
  if (posix_random_bytes(out)) return true;
  static bool failed_before = false;
  if (!std::exchange(failed_before, true)) SP_ASSERT_FAILED("hal_get_random_bytes() failed");
  cb_error(kSpErrorNoEntropy);
  return false;
}

Sha1Digest Sha1(ByteView data) {
  Sha1Digest digest;
  mbedtls_sha1_ret(data.data(), data.size(), digest.data());
  return digest;
}

Sha1Digest HmacSha1(ByteView key, std::initializer_list<ByteView> pieces) {
  HmacContext hmac;
  mbedtls_md_hmac_starts(hmac.get(), key.data(), key.size());
  for (const ByteView piece : pieces) mbedtls_md_hmac_update(hmac.get(), piece.data(), piece.size());
  Sha1Digest digest;
  mbedtls_md_hmac_finish(hmac.get(), digest.data());
  return digest;
}

void crypto_pbkdf2_hmac_sha1(ByteView password, ByteView salt, unsigned iterations, std::span<uint8_t> out) {
  mbedtls_pkcs5_pbkdf2_hmac(HmacContext().get(), password.data(), password.size(), salt.data(), salt.size(),
                            iterations, out.size(), out.data());
}

bool EqualInConstantTime(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

void AesEcbEncrypt(ByteView key, std::span<uint8_t> data) {
  Aes aes;
  mbedtls_aes_setkey_enc(aes.get(), key.data(), key.size() * 8);
  CryptBlocks(aes, MBEDTLS_AES_ENCRYPT, data);
}

void AesEcbDecrypt(ByteView key, std::span<uint8_t> data) {
  Aes aes;
  mbedtls_aes_setkey_dec(aes.get(), key.data(), key.size() * 8);
  CryptBlocks(aes, MBEDTLS_AES_DECRYPT, data);
}

void AesCtr(ByteView key, std::span<const uint8_t, kAesBlockSize> counter, std::span<uint8_t> data) {
  Aes aes;
  mbedtls_aes_setkey_enc(aes.get(), key.data(), key.size() * 8);
  uint8_t counter_block[kAesBlockSize];
  std::copy(counter.begin(), counter.end(), counter_block);
  uint8_t key_stream[kAesBlockSize];
  size_t offset = 0;
  mbedtls_aes_crypt_ctr(aes.get(), data.size(), &offset, counter_block, key_stream, data.data(), data.data());
}

std::optional<DhNumber> DhPublicValue(const DhNumber& secret) { return DhSharedSecret(kGenerator, secret); }

std::optional<DhNumber> DhSharedSecret(ByteView peer_public_value, const DhNumber& secret) {
  BigNumber base, exponent, prime, power;
  DhNumber result;
  if (mbedtls_mpi_read_binary(base.get(), peer_public_value.data(), peer_public_value.size()) != 0 ||
      mbedtls_mpi_read_binary(exponent.get(), secret.data(), secret.size()) != 0 ||
      mbedtls_mpi_read_string(prime.get(), 16, kGroupPrime) != 0 ||
      mbedtls_mpi_exp_mod(power.get(), base.get(), exponent.get(), prime.get(), nullptr) != 0 ||
      mbedtls_mpi_write_binary(power.get(), result.data(), result.size()) != 0) {
    return std::nullopt;
  }
  return result;
}

bool VerifyRsaSha1(ByteView modulus, ByteView message, ByteView signature) {
  Rsa rsa;
  const Sha1Digest digest = Sha1(message);
  return mbedtls_rsa_import_raw(rsa.get(), modulus.data(), modulus.size(), nullptr, 0, nullptr, 0, nullptr, 0,
                                kRsaExponent, sizeof kRsaExponent) == 0 &&
         mbedtls_rsa_complete(rsa.get()) == 0 && mbedtls_rsa_get_len(rsa.get()) == signature.size() &&
         mbedtls_rsa_pkcs1_verify(rsa.get(), nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA1,
                                  digest.size(), digest.data(), signature.data()) == 0;
}

}  // namespace orvik::spotify
