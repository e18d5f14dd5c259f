#include "spotify/connection/login4.h"

#include "spotify/connection/login_messages.h"
#include "spotify/core/errors.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr uint8_t kProtocolVersion[] = {0, 4};
constexpr size_t kClientIdSize = 16;
constexpr size_t kCipherKeySize = 32;
constexpr uint8_t kKeyBlocks = 5;
constexpr size_t kMaxLoginSize = 2048;

// Writes `prefix`, the size of it all, and the message.
template <PbMessage Message>
std::optional<ByteView> BuildPlainPacket(ByteView prefix, const Message& message, MutableByteView buffer) {
  const size_t head_size = prefix.size() + kHandshakeSizeField;
  const auto body = pb_encode(message, buffer.subspan(head_size));
  if (!body) return std::nullopt;
  ByteWriter head(buffer);
  head.Put(prefix);
  head.Big<uint32_t>(head_size + body->size());
  return buffer.first(head_size + body->size());
}

bool IsSignedByService(const ReplyDh& reply, ByteView modulus) {
  if (modulus.empty()) {
    SP_LOG(kLogError, "Cannot check the access point's signature: ORVIK_SPOTIFY_SERVER_KEY is not set");
    return false;
  }
  return reply.key_index == 0 && VerifyRsaSha1(modulus, reply.public_value, reply.signature);
}

// Keys both directions and returns the proof that this side has the shared secret.
Sha1Digest DeriveKeys(ApCryptoSession& session, const DhNumber& shared_secret, ByteView reply) {
  std::array<uint8_t, kKeyBlocks * sizeof(Sha1Digest)> material;
  ByteWriter writer(material);
  for (uint8_t block = 1; block <= kKeyBlocks; ++block) {
    writer.Put(HmacSha1(shared_secret, {session.hello, reply, ByteView(&block, 1)}));
  }
  ByteReader keys(material);
  const ByteView proof_key = keys.Take(sizeof(Sha1Digest));
  session.send.SetKey(keys.Take(kCipherKeySize));
  session.receive.SetKey(keys.Take(kCipherKeySize));
  session.secret = {};
  return HmacSha1(proof_key, {session.hello, reply});
}

}  // namespace

int login4_client_hello(HandshakeRandom& nonce_source, ApCryptoSession& session, CircularByteBuffer& out) {
  session = {};
  // The leading zero keeps the exponent below the prime.
  if (!crypto_random_bytes(MutableByteView(session.secret).subspan(1))) return kErrFailed;
  const auto public_value = DhPublicValue(session.secret);
  if (!public_value) return kErrFailed;

  HandshakeHello hello;
  hello.key_exchange.inner.public_value = *public_value;
  apconn_random(nonce_source, hello.nonce);
  uint8_t buffer[decltype(session.hello)::kCapacity];
  const auto packet = BuildPlainPacket(kProtocolVersion, hello, buffer);
  if (!packet) return kErrFailed;
  session.hello.assign(*packet);
  cbuf_write(out, *packet);
  return 0;
}

int login4_check_server_reply(ByteView reply, ByteView signature_modulus, ApCryptoSession& session,
                              CircularByteBuffer& out) {
  HandshakeReply message;
  const bool decoded =
      reply.size() >= kHandshakeSizeField && pb_decode(message, reply.subspan(kHandshakeSizeField));
  if (!SP_ASSERT_AS(decoded, "decode_result != NULL")) return kErrFailed;
  if (message.refusal.error_code != LoginRefusal::kNone) {
    SP_LOG(kLogError, "login failed (error code %d)", message.refusal.error_code);
    return kErrFailed;
  }

  const ReplyDh& server = message.challenge.inner.inner;
  if (!IsSignedByService(server, signature_modulus)) return kErrFailed;
  const auto shared_secret = DhSharedSecret(server.public_value, session.secret);
  if (!shared_secret) return kErrFailed;

  HandshakeAnswer answer;
  answer.proof.inner.hmac = DeriveKeys(session, *shared_secret, reply);
  uint8_t buffer[64];
  const auto packet = BuildPlainPacket({}, answer, buffer);
  if (!packet) return kErrFailed;
  cbuf_write(out, *packet);
  return 0;
}

int login4_client_response(ApCryptoSession& session, const LoginIdentity& identity, CircularByteBuffer& out) {
  if (identity.client_id.empty()) return kErrFailed;
  SP_LOG(kLogDebug, "logging in with client ID %.*s", SP_TEXT_ARGS(identity.client_id));
  SP_LOG(kLogDebug, "Platform identifier: '%.*s'", SP_TEXT_ARGS(identity.platform));

  LoginRequest request{
      .credentials = {identity.user_name, identity.credential_type, identity.credential},
      .system = {.platform = FixedText<225>(identity.platform), .device_id = identity.device_id},
      .version = kLibraryVersionTag,
      .key = {.version = 1},
      .extra = {kEncodedFlagMessage},
  };
  // A shorter client id is allowed; the rest stays zero.
  util_hex_decode(MutableByteView(request.key.client_id).first(kClientIdSize), identity.client_id);

  uint8_t buffer[kMaxLoginSize];
  const auto message = pb_encode(request, buffer);
  if (!message || message->size() + kApPacketOverhead > circular_buffer_available_space(out))
    return kErrFailed;
  session.send.Seal(PKT_LOGIN, {*message}, out);
  return 0;
}

bool apwelcome_decode(ByteView payload, SessionRecord& session) {
  ApWelcome welcome;

  // A broken welcome still logs in, and must not part a stored credential from its user's name.
  if (!pb_decode(welcome, payload)) return false;
  session.user_name = welcome.canonical_user_name.view();
  if (!welcome.reusable_credential.empty()) {
    session.credential_type = welcome.credential_type;
    session.credential = welcome.reusable_credential;
  }
  return true;
}

int AuthFailureReason(ByteView payload) {
  constexpr uint8_t kErrorCodeTag = 0x50;
  constexpr uint8_t kCodeLimit = 100;
  const bool has_code = payload.size() >= 2 && payload[0] == kErrorCodeTag && payload[1] < kCodeLimit;
  return has_code ? LoginRefusalError(payload[1]) : kErrLoginRefusedUnknown;
}

}  // namespace orvik::spotify
