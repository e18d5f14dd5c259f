#pragma once

// The messages of the handshake and the login. The defaults of required fields are what this client sends;
// a field named by its number is one whose meaning is the service's.

#include "spotify/connection/pb_codec.h"
#include "spotify/core/credentials.h"
#include "spotify/core/crypto.h"
#include "spotify/core/version.h"

namespace orvik::spotify {

// A message whose only content is another message in field 10.
template <PbMessage Inner>
struct Wrapping {
  Inner inner;

  static constexpr auto Schema() { return std::tuple{PbField(10, &Wrapping::inner, kPbRequired)}; }
};

// Says something only by being present.
struct EmptyMessage {
  static constexpr auto Schema() { return std::tuple{}; }
};

// A message whose field 1 is 1, already encoded.
inline constexpr std::array<uint8_t, 2> kEncodedFlagMessage{0x08, 0x01};

// Which build of which product is calling.
struct ClientBuild {
  int32_t product = 5;
  int32_t product_flags = 0;
  int32_t platform = 2;
  uint64_t version = kClientBuildNumber;

  static constexpr auto Schema() {
    using M = ClientBuild;
    return std::tuple{PbField(10, &M::product, kPbRequired), PbField(20, &M::product_flags),
                      PbField(30, &M::platform, kPbRequired), PbField(40, &M::version, kPbRequired)};
  }
};

// The client's half of the key exchange.
struct HelloDh {
  DhNumber public_value{};
  uint32_t known_keys = 1;

  static constexpr auto Schema() {
    return std::tuple{PbField(10, &HelloDh::public_value, kPbRequired),
                      PbField(20, &HelloDh::known_keys, kPbRequired)};
  }
};
using HelloKeyExchange = Wrapping<HelloDh>;

// The first packet, in the clear.
struct HandshakeHello {
  ClientBuild build;
  int32_t crypto_suite = 0;  // Shannon.
  HelloKeyExchange key_exchange;
  std::array<uint8_t, 16> nonce{};
  std::array<uint8_t, 1> padding{0x1E};
  std::array<uint8_t, 2> field_80 = kEncodedFlagMessage;

  static constexpr auto Schema() {
    using M = HandshakeHello;
    return std::tuple{PbField(10, &M::build, kPbRequired),   PbField(30, &M::crypto_suite, kPbRequired),
                      PbField(50, &M::key_exchange),         PbField(60, &M::nonce, kPbRequired),
                      PbField(70, &M::padding, kPbRequired), PbField(80, &M::field_80, kPbRequired)};
  }
};

// The server's half of the key exchange, signed.
struct ReplyDh {
  DhNumber public_value{};
  uint32_t key_index = 0;
  std::array<uint8_t, 256> signature{};  // Of the public value.

  static constexpr auto Schema() {
    return std::tuple{PbField(10, &ReplyDh::public_value), PbField(20, &ReplyDh::key_index),
                      PbField(30, &ReplyDh::signature)};
  }
};
using ReplyKeyExchange = Wrapping<ReplyDh>;
using ReplyChallengeSet = Wrapping<ReplyKeyExchange>;

// Why the server will not go on.
struct LoginRefusal {
  static constexpr int32_t kNone = -1;

  int32_t error_code = kNone;
  int32_t field_20 = 0;
  int32_t field_30 = 0;
  FixedText<32> text;

  static constexpr auto Schema() {
    using M = LoginRefusal;
    return std::tuple{PbField(10, &M::error_code), PbField(20, &M::field_20), PbField(30, &M::field_30),
                      PbField(40, &M::text)};
  }
};

// The server's answer to the hello: its key, or a refusal.
struct HandshakeReply {
  ReplyChallengeSet challenge;
  LoginRefusal refusal;

  static constexpr auto Schema() {
    return std::tuple{PbField(10, &HandshakeReply::challenge), PbField(30, &HandshakeReply::refusal)};
  }
};

// The proof that the client has the shared secret.
struct AnswerHmac {
  Sha1Digest hmac{};

  static constexpr auto Schema() { return std::tuple{PbField(10, &AnswerHmac::hmac, kPbRequired)}; }
};
using AnswerProof = Wrapping<AnswerHmac>;

// The last packet in the clear.
struct HandshakeAnswer {
  AnswerProof proof;
  EmptyMessage field_20;
  EmptyMessage field_30;

  static constexpr auto Schema() {
    using M = HandshakeAnswer;
    return std::tuple{PbField(10, &M::proof, kPbRequired), PbField(20, &M::field_20, kPbRequired),
                      PbField(30, &M::field_30, kPbRequired)};
  }
};

// Who logs in.
struct CredentialsField {
  std::string_view user_name;
  int32_t type = 0;
  ByteView data;

  static constexpr auto Schema() {
    using M = CredentialsField;
    return std::tuple{PbField(10, &M::user_name), PbField(20, &M::type, kPbRequired), PbField(30, &M::data)};
  }
};

// On which device.
struct ClientSystem {
  int32_t field_10 = 0;
  int32_t field_60 = 0;
  FixedText<225> platform;
  std::string_view device_id;

  static constexpr auto Schema() {
    using M = ClientSystem;
    return std::tuple{PbField(10, &M::field_10, kPbRequired), PbField(60, &M::field_60, kPbRequired),
                      PbField(90, &M::platform), PbField(100, &M::device_id)};
  }
};

// Carries the client id; the rest is zero.
struct ClientKeyRecord {
  int32_t version = 0;
  std::array<uint8_t, 128> client_id{};
  std::array<uint8_t, 192> field_3{};
  std::string_view field_4;
  std::array<uint8_t, 20> field_5{};

  static constexpr auto Schema() {
    using M = ClientKeyRecord;
    return std::tuple{PbField(1, &M::version, kPbRequired), PbField(2, &M::client_id, kPbRequired),
                      PbField(3, &M::field_3, kPbRequired), PbField(4, &M::field_4, kPbRequired),
                      PbField(5, &M::field_5, kPbRequired)};
  }
};

// Carries kEncodedFlagMessage.
struct ClientExtra {
  ByteView field_4;

  static constexpr auto Schema() { return std::tuple{PbField(4, &ClientExtra::field_4)}; }
};

// The payload of PKT_LOGIN.
struct LoginRequest {
  CredentialsField credentials;
  ClientSystem system;
  std::string_view version;
  ClientKeyRecord key;
  ClientExtra extra;

  static constexpr auto Schema() {
    using M = LoginRequest;
    return std::tuple{PbField(10, &M::credentials, kPbRequired), PbField(50, &M::system, kPbRequired),
                      PbField(70, &M::version), PbField(80, &M::key), PbField(90, &M::extra)};
  }
};

// The payload of PKT_AP_WELCOME.
struct ApWelcome {
  FixedText<41> canonical_user_name;
  int32_t field_20 = 0;
  int32_t field_25 = 0;
  int32_t credential_type = 0;
  CredentialData reusable_credential;

  static constexpr auto Schema() {
    using M = ApWelcome;
    return std::tuple{PbField(10, &M::canonical_user_name, kPbRequired),
                      PbField(20, &M::field_20, kPbRequired), PbField(25, &M::field_25, kPbRequired),
                      PbField(30, &M::credential_type, kPbRequired),
                      PbField(40, &M::reusable_credential, kPbRequired)};
  }
};

}  // namespace orvik::spotify
