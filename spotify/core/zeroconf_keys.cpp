#include "spotify/core/zeroconf_keys.h"

#include "spotify/core/credentials_blob.h"
#include "spotify/core/crypto.h"
#include "spotify/core/errors.h"
#include "utility/base64.h"
#include "utility/settings.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMinSeedSize = 16;
constexpr uint8_t kSeedSalt[] = "device";
constexpr unsigned kSeedIterations = 256;

constexpr size_t kKeySize = 16;
constexpr size_t kChecksumSize = sizeof(Sha1Digest);
constexpr size_t kMaxCiphertextSize = 1023;

}  // namespace

int zc_seed_keys(CryptoContext& context, std::span<const uint8_t> seed) {
  if (seed.size() < kMinSeedSize) {
    context = {};
    return kErrFailed;
  }
  if (context.seeded) return 0;
  crypto_pbkdf2_hmac_sha1(seed, kSeedSalt, kSeedIterations, context.private_key);
  context.private_key[0] = 1;  // Keeps the exponent below the prime.
  context.seeded = true;
  return 0;
}

const char* zc_public_key(CryptoContext& context) {
  if (!context.seeded) return nullptr;
  if (context.public_key.empty()) {
    const auto value = DhPublicValue(context.private_key);
    if (!value) return nullptr;
    context.public_key = Base64Encode(*value);
  }
  return context.public_key.c_str();
}

std::optional<std::string> zc_decrypt_blob(const CryptoContext& context, std::string_view client_key,
                                           std::string_view blob) {
  const auto peer_value = DecodeSpacedBase64(client_key, sizeof(DhNumber));
  auto sealed = DecodeSpacedBase64(blob, kAesBlockSize + kMaxCiphertextSize + kChecksumSize);
  if (!context.seeded || !peer_value || peer_value->size() != sizeof(DhNumber)) return std::nullopt;
  if (!sealed || sealed->size() < kAesBlockSize + kChecksumSize) return std::nullopt;
  const auto secret = DhSharedSecret(*peer_value, context.private_key);
  if (!secret) return std::nullopt;

  const Sha1Digest secret_digest = Sha1(*secret);
  const auto derive = [&](const char* setting, std::string_view default_label) {
    return HmacSha1(ByteView(secret_digest).first(kKeySize), {AsBytes(TextSetting(setting, default_label))});
  };
  const Sha1Digest encryption_key = derive("ORVIK_SPOTIFY_ENCRYPTION_LABEL", "encryption");
  const Sha1Digest checksum_key = derive("ORVIK_SPOTIFY_CHECKSUM_LABEL", "checksum");

  const MutableByteView whole(*sealed);
  const MutableByteView text = whole.subspan(kAesBlockSize, whole.size() - kAesBlockSize - kChecksumSize);
  if (!EqualInConstantTime(HmacSha1(checksum_key, {text}), whole.last(kChecksumSize))) return std::nullopt;
  AesCtr(ByteView(encryption_key).first(kKeySize), whole.first<kAesBlockSize>(), text);
  return std::string(AsText(text));
}

}  // namespace orvik::spotify
