#include "airplay/support/crypto/random.h"

#include <openssl/rand.h>

#include "airplay/support/crypto/openssl.h"

namespace airplay {

OSStatus RandomBytes(MutableByteView bytes) {
  return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1 ? kNoErr : kUnknownErr;
}

UUID UUIDGet() {
  UUID uuid{};
  RequireCrypto(RandomBytes(uuid) == kNoErr);
  uuid[6] = (uuid[6] & 0x0F) | 0x40;  // Version 4.
  uuid[8] = (uuid[8] & 0x3F) | 0x80;  // The variant of RFC 4122.
  return uuid;
}

}  // namespace airplay
