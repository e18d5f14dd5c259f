/*
 * Derives an AES key and vector from a master key with salted SHA-512, and decrypts audio packets
 * with them. Decrypt restarts the cipher for each packet, so a lost or reordered packet does not
 * disturb the others.
 */
#include "airplay/receiver/audio/aes_stream.h"

#include <algorithm>
#include <string>

#include "airplay/support/crypto/digest.h"

namespace airplay {
namespace {

// `derived` can be at most 64 bytes, the size of the digest. The digest is wiped with
// explicit_bzero because a plain memset before its release could be optimised away.
void Derive(std::string_view salt, ByteView masterKey, MutableByteView derived) {
  Bytes digest = Hash(HashAlgorithm::kSHA512, {AsBytes(salt), masterKey});
  std::copy_n(digest.begin(), derived.size(), derived.begin());
  explicit_bzero(digest.data(), digest.size());
}

}  // namespace

AESStreamKeys AirPlay_DeriveAESKeySHA512(ByteView masterKey, std::string_view keySalt,
                                         std::string_view ivSalt) {
  AESStreamKeys keys;
  Derive(keySalt, masterKey, keys.key);
  Derive(ivSalt, masterKey, keys.iv);
  return keys;
}

// The ID is appended in decimal to both salts: for 7 they end in "Key7" and "IV7".
AESStreamKeys AirPlay_DeriveAESKeySHA512ForScreen(ByteView masterKey, uint64_t streamConnectionID) {
  const std::string id = std::to_string(streamConnectionID);
  return AirPlay_DeriveAESKeySHA512(masterKey, "AirPlayStreamKey" + id, "AirPlayStreamIV" + id);
}

OSStatus AESFrameDecryptor::Decrypt(ByteView, ByteView payload, MutableByteView plain, size_t& plainSize) {
  if (payload.size() > plain.size()) return kSizeErr;
  // Of 100 bytes, 96 are decrypted and the last 4 copied. A payload under 16 bytes is only copied.
  const size_t encrypted = payload.size() - payload.size() % AES128::kBlockSize;
  cipher_.Restart(iv_);
  AP_RETURN_IF_ERROR(cipher_.Update(payload.first(encrypted), plain.first(encrypted)));
  std::copy(payload.begin() + encrypted, payload.end(), plain.begin() + encrypted);
  plainSize = payload.size();
  return kNoErr;
}

}  // namespace airplay
