#pragma once

#include <openssl/types.h>

#include <string>

namespace quarn {

// Sets `context` up for the app link: TLS 1.2 or later, our cipher list, and the identity in `store`.
//
// The store is PEM text: the certificate chain (leaf first), the private key enciphered under `passphrase`
// (PKCS #8), and optionally DH parameters. False if it yields no identity; every handshake will then fail.
bool configureTlsContext(SSL_CTX* context, const std::string& store, const std::string& passphrase);

}  // namespace quarn
