// Both blob decoders. The input is also encrypted first, so that the record behind the cipher is reached.

#include "spotify/core/credentials_blob.h"
#include "spotify/core/zeroconf_keys.h"
#include "utility/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  static const Sha1Digest key = blob_derive_key("device", "ann");
  Bytes record(data, data + size);
  blob_encrypt(key, record);
  CredentialData credential;
  int32_t type = 0;
  blob_decode_credentials(Base64Encode(record), "device", "ann", credential, type);
  blob_decode_credentials(AsText({data, size}), "device", "ann", credential, type);

  const CryptoContext device{.seeded = true, .private_key = {1}};
  zc_decrypt_blob(device, Base64Encode(DhNumber{2}), Base64Encode({data, size}));
  zc_decrypt_blob(device, AsText({data, size}), Base64Encode(record));
  return 0;
}
