#pragma once

// The handshake and the login, as steps over buffers: hello, check of the signed reply and proof of the
// key, encrypted login. Each appends its packet to the send buffer and returns 0, or kErrFailed.

#include <string_view>

#include "spotify/connection/handshake_random.h"
#include "spotify/connection/packet_cipher.h"
#include "spotify/core/circular_buffer.h"
#include "spotify/core/credentials.h"
#include "spotify/core/crypto.h"

namespace orvik::spotify {

// The size that begins each unencrypted handshake packet. It counts itself.
inline constexpr size_t kHandshakeSizeField = 4;

// The keys of one connection, and until they exist what they will be derived from.
struct ApCryptoSession {
  FixedVector<uint8_t, 164> hello;
  DhNumber secret{};
  PacketCipher send;
  PacketCipher receive;
};

// Who logs in, on which device.
struct LoginIdentity {
  std::string_view user_name;
  int32_t credential_type = 0;
  ByteView credential;
  std::string_view client_id;
  std::string_view device_id;
  std::string_view platform;
};

int login4_client_hello(HandshakeRandom& nonce_source, ApCryptoSession& session, CircularByteBuffer& out);
// `reply` is the whole packet, with its size.
int login4_check_server_reply(ByteView reply, ByteView signature_modulus, ApCryptoSession& session,
                              CircularByteBuffer& out);
int login4_client_response(ApCryptoSession& session, const LoginIdentity& identity, CircularByteBuffer& out);

// Copies what the welcome says into the session record. False when it could not all be decoded.
bool apwelcome_decode(ByteView payload, SessionRecord& session);
// The reason to disconnect that a PKT_AUTH_FAILURE stands for.
int AuthFailureReason(ByteView payload);

}  // namespace orvik::spotify
