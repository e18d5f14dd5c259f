#pragma once

#include "airplay/support/crypto/chacha20_poly1305.h"
#include "airplay/support/log/log.h"
#include "airplay/support/net/transport.h"

namespace airplay {

// Makes the transport of a paired connection. Each frame is a little-endian 16-bit length, that many
// encrypted bytes and a tag; each direction has its own key and counts its frames in its nonce, from 0 if
// none is given.
OSStatus NetTransportChaCha20Poly1305Configure(NetTransportRef& transport, LogCategory* category,
                                               const SecretKey& readKey,
                                               const ChaCha20Poly1305::Nonce* readNonce,
                                               const SecretKey& writeKey,
                                               const ChaCha20Poly1305::Nonce* writeNonce);

}  // namespace airplay
