#include "spotify/core/crypto.h"

#include <gtest/gtest.h>

#include "spotify/connection/shannon.h"
#include "spotify/core/credentials_blob.h"
#include "spotify/core/zeroconf_keys.h"
#include "utility/base64.h"

namespace orvik::spotify {
namespace {

Bytes Hex(std::string_view text) { return FromHex(text).value(); }

TEST(Crypto, MatchesThePublishedVectors) {
  Sha1Digest derived;  // RFC 6070
  crypto_pbkdf2_hmac_sha1(AsBytes("password"), AsBytes("salt"), 4096, derived);
  EXPECT_EQ(ToHex(derived), "4b007901b765489abead49d926f721d065a429c1");

  // RFC 2202
  EXPECT_EQ(ToHex(HmacSha1(AsBytes("Jefe"), {AsBytes("what do ya want "), AsBytes("for nothing?")})),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");

  Bytes block = Hex("00112233445566778899aabbccddeeff");  // FIPS-197 C.2
  AesEcbEncrypt(Hex("000102030405060708090a0b0c0d0e0f1011121314151617"), block);
  EXPECT_EQ(ToHex(block), "dda97ca4864cdfe06eaf70a0ec0d7191");

  Bytes text = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");  // SP 800-38A F.5.1
  const Bytes counter = Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  AesCtr(Hex("2b7e151628aed2a6abf7158809cf4f3c"), ByteView(counter).first<kAesBlockSize>(), text);
  EXPECT_EQ(ToHex(text), "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff");
}

// The answers come from an independent implementation of the cipher.
TEST(Shannon, GivesTheKnownAnswersWhereverTheMessageIsSplit) {
  const struct {
    const char* nonce;
    std::string plain;
    const char* sealed;
    const char* mac;
  } kCases[] = {
      {"00000000", "", "", "264cfec1"},
      {"00000000", std::string(20, '\0'), "4d7ed39cb695d96acf529770ec7dccbeae2b6f8c", "70c00684"},
      {"00000001", "abc", "daa4e8", "238eb035"},
      {"01020304", "The quick brown fox jumps", "12afdf1f22cffbba38230e7c4abdc280fbfa7d401e8860d576",
       "8a051cff"},
  };
  Shannon cipher;
  cipher.SetKey(AsBytes("test key 128bits"));
  for (const auto& known : kCases) {
    for (size_t split = 0; split <= known.plain.size(); ++split) {
      Bytes data(known.plain.begin(), known.plain.end());
      for (const auto direction : {&Shannon::Encrypt, &Shannon::Decrypt}) {
        uint8_t mac[4];
        cipher.SetNonce(Hex(known.nonce));
        (cipher.*direction)(MutableByteView(data).first(split));
        (cipher.*direction)(MutableByteView(data).subspan(split));
        cipher.Finish(mac);
        EXPECT_EQ(ToHex(data), direction == &Shannon::Encrypt ? known.sealed : ToHex(AsBytes(known.plain)));
        EXPECT_EQ(ToHex(mac), known.mac);
      }
    }
  }
}

int Decode(std::string_view blob, std::string_view user = "ann") {
  CredentialData credential;
  int32_t type = 0;
  return blob_decode_credentials(blob, "device", user, credential, type);
}

std::string BlobOf(std::string_view record_text) {
  Bytes record(record_text.begin(), record_text.end());
  blob_encrypt(blob_derive_key("device", "ann"), record);
  return Base64Encode(record);
}

TEST(CredentialsBlob, ComesBackForItsUserOnly) {
  for (const size_t size : {6, 127, 128, 1022}) {
    SessionRecord session{.user_name = FixedText<65>("ann"), .credential_type = 7};
    session.credential.assign(Bytes(size, 0xAB));
    const std::string blob = EncodeCredentialsBlob(session, "device").insert(4, "\r\n ");

    CredentialData credential;
    int32_t type = 0;
    EXPECT_EQ(blob_decode_credentials(blob, "device", "ann", credential, type), static_cast<int>(size));
    EXPECT_EQ(ToHex(credential), ToHex(session.credential));
    EXPECT_EQ(type, 7);
    EXPECT_LT(Decode(blob, "bob"), 0);
  }
}

TEST(CredentialsBlob, EachFaultHasItsCode) {
  EXPECT_EQ(Decode(BlobOf("I\1aP\1Q\2xy")), 2);
  EXPECT_EQ(Decode("not*base64"), kBlobBadBase64);
  EXPECT_EQ(Decode(Base64Encode(Bytes(1120))), kBlobBadBase64);
  EXPECT_EQ(Decode(Base64Encode(Bytes(17))), kBlobBadCiphertext);
  for (const char* record : {"J\1aP\1Q\2xy", "I\1aP\200Q\2xy", "I\1aP\1Q\177xy", "I\101aP\1Q\2xy"}) {
    EXPECT_EQ(Decode(BlobOf(record)), kBlobBadRecord);
  }
}

TEST(ZeroConfKeys, OnlyAnIntactBlobForThisDeviceIsOpened) {
  CryptoContext device;
  EXPECT_EQ(zc_public_key(device), nullptr);
  ASSERT_EQ(zc_seed_keys(device, Bytes(96, 1)), 0);
  const std::string public_key = zc_public_key(device);
  ASSERT_EQ(zc_seed_keys(device, Bytes(96, 2)), 0);

  const DhNumber secret{0, 42};
  const Sha1Digest digest = Sha1(*DhSharedSecret(*Base64Decode(public_key), secret));
  const auto key = [&](std::string_view label) {
    return HmacSha1(ByteView(digest).first(16), {AsBytes(label)});
  };
  Bytes text = Hex("68656c6c6f");
  Bytes blob(kAesBlockSize, 9);
  AesCtr(ByteView(key("encryption")).first(16), ByteView(blob).first<kAesBlockSize>(), text);
  ByteWriter::Appending(blob).Put(text);
  ByteWriter::Appending(blob).Put(HmacSha1(key("checksum"), {text}));

  const DhNumber client_key = *DhPublicValue(secret);
  EXPECT_EQ(zc_decrypt_blob(device, Base64Encode(client_key), Base64Encode(blob)), "hello");
  EXPECT_FALSE(zc_decrypt_blob(device, Base64Encode(ByteView(client_key).first(95)), Base64Encode(blob)));
  EXPECT_FALSE(zc_decrypt_blob(device, Base64Encode(client_key), Base64Encode(ByteView(blob).first(35))));
  blob[kAesBlockSize] ^= 1;
  EXPECT_FALSE(zc_decrypt_blob(device, Base64Encode(client_key), Base64Encode(blob)));
}

}  // namespace
}  // namespace orvik::spotify
