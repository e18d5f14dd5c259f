#include <gtest/gtest.h>

#include "airplay/support/crypto/aes.h"
#include "airplay/support/crypto/chacha20_poly1305.h"
#include "airplay/support/crypto/curve25519.h"
#include "airplay/support/crypto/srp.h"
#include "airplay/support/tests/literals.h"

namespace airplay {
namespace {

TEST(Crypto, X25519MatchesRFC7748) {
  const auto secret = HexAs<SecretKey>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  SecretKey shared;
  EXPECT_EQ(X25519SharedSecret(
                secret, HexAs<PublicKey>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"),
                shared),
            kNoErr);
  EXPECT_EQ(orvik::ToHex(shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(X25519SharedSecret(secret, {}, shared), kMalformedErr);
}

TEST(Crypto, Ed25519MatchesRFC8032) {
  const auto seed = HexAs<SecretKey>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const Signature signature = Ed25519Sign({}, seed);
  EXPECT_EQ(orvik::ToHex(Ed25519PublicKey(seed)),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_TRUE(orvik::ToHex(signature).starts_with("e5564300c360ac729086e2cc806e828a"));
  EXPECT_TRUE(Ed25519Verify({}, signature, Ed25519PublicKey(seed)));
  EXPECT_FALSE(Ed25519Verify(AsBytes("x"), signature, Ed25519PublicKey(seed)));
}

// Appendix A.5, whose nonce starts with four zero bytes like ours.
TEST(Crypto, ChaCha20MatchesRFC8439) {
  ChaCha20Poly1305 cipher(
      HexAs<SecretKey>("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"));
  const ChaCha20Poly1305::Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8};
  Bytes text = ToBytes(AsBytes("Internet-Drafts "));
  std::array<uint8_t, 16> tag{};
  EXPECT_EQ(cipher.Seal(nonce, {}, text, text, tag), kNoErr);
  EXPECT_EQ(text, Hex("64a0861575861af460f062c79be643bd"));
  EXPECT_EQ(cipher.Open(nonce, AsBytes("other"), text, tag, text), kAuthenticationErr);
  EXPECT_EQ(text, Bytes(16));
}

TEST(Crypto, AESDecryptsAgainAfterRestart) {
  using Block = std::array<uint8_t, 16>;
  const auto iv = HexAs<Block>("000102030405060708090a0b0c0d0e0f");
  AES128 cipher(AES128::Mode::kCBCDecrypt, HexAs<Block>("2b7e151628aed2a6abf7158809cf4f3c"), iv);
  for (int round = 0; round < 2; ++round, cipher.Restart(iv)) {
    Bytes block = Hex("7649abac8119b246cee98e9b12e9197d");
    cipher.Update(block, block);
    EXPECT_EQ(block, Hex("6bc1bee22e409f96e93d7e117393172a"));
  }
}

// The expected bytes are the end of what Python's cryptography package derives.
TEST(Crypto, HKDFSpansSeveralBlocks) {
  Bytes key(80);
  HKDF_SHA512(AsBytes("secret"), AsBytes("salt"), AsBytes("info"), key);
  EXPECT_EQ(orvik::ToHex(ByteView(key).last(24)), "3947428074d272f073de7d106ca1b6f5beeb22fc785a8166");
}

TEST(Crypto, SRPMatchesRFC5054) {
  const SRPParameters group{
      Hex("EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813"
          "D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885"
          "C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3"),
      2, HashAlgorithm::kSHA1};
  const Bytes salt = Hex("BEB25379D1A8581EB5A727673A2441EE");
  const SRPCredentials login{"alice", AsBytes("password123"), salt};
  const SRPServer server(group, login,
                         Hex("E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20"));
  EXPECT_TRUE(orvik::ToHex(server.publicKey()).starts_with("bd0c61512c692c0cb6d041fa01bb152d"));

  Bytes clientKey;
  const auto client =
      SRPClientCompute(group, login, server.publicKey(), clientKey,
                       Hex("60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393"));
  EXPECT_TRUE(orvik::ToHex(clientKey).starts_with("61d5e490f6f1b79547b0704c436f523d"));
  const auto verified = server.Verify(clientKey, client.value().clientProof);
  const Bytes premaster =
      Hex("B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A"
          "6F67809F0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200"
          "210DCC1F10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A");
  EXPECT_EQ(ToBytes(verified.value().sessionKey), Hash(HashAlgorithm::kSHA1, {premaster}));
}

}  // namespace

}  // namespace airplay
