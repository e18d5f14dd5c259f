/*
 * Loads a server identity from one PEM text into an OpenSSL context. Protocol floor, ciphers,
 * chain and key are set in that order, and the first failure ends the run; DH parameters follow
 * only if all of it worked, and their absence does not change the result.
 */
#include "zorev/clientcomm/tls_credentials.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "utility/c_ptr.h"

namespace quarn {
namespace {

// Governs TLS 1.2 only; OpenSSL configures the TLS 1.3 suites separately.
constexpr char kCipherList[] =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-DSS-AES128-GCM-SHA256:kEDH+AESGCM:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:"
    "ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "DHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA256:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA:DHE-RSA-AES256-SHA:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!3DES:!MD5:!PSK";

using BioPtr = orvik::CPtr<BIO, BIO_free>;
using KeyPtr = orvik::CPtr<EVP_PKEY, EVP_PKEY_free>;
using CertificatePtr = orvik::CPtr<X509, X509_free>;

// Each PEM reader skips the blocks of other kinds, so each gets a reader of its own over the whole store.
BioPtr openStore(const std::string& store) {
  // The BIO reads the string's own memory without copying it, so `store` must outlive the reader.
  return BioPtr(BIO_new_mem_buf(store.data(), static_cast<int>(store.size())));
}

bool useCertificateChain(SSL_CTX* context, const std::string& store) {
  const BioPtr reader = openStore(store);
  const auto next = [&] {
    return CertificatePtr(PEM_read_bio_X509(reader.get(), nullptr, nullptr, nullptr));
  };
  const CertificatePtr leaf = next();
  if (!leaf || SSL_CTX_use_certificate(context, leaf.get()) != 1) return false;
  // A null certificate ends the chain, whether the text has run out or a block cannot be parsed.
  while (const CertificatePtr issuer = next()) {
    // `add1` takes a reference of its own, so `issuer` can be freed after each round.
    if (SSL_CTX_add1_chain_cert(context, issuer.get()) != 1) return false;
  }
  return true;
}

bool usePrivateKey(SSL_CTX* context, const std::string& store, std::string passphrase) {
  // Given a passphrase, even an empty one, OpenSSL does not ask at the terminal.
  const KeyPtr key(PEM_read_bio_PrivateKey(openStore(store).get(), nullptr, nullptr, passphrase.data()));
  // The check compares the key with the certificate in the context, so the chain has to be
  // installed first.
  return key && SSL_CTX_use_PrivateKey(context, key.get()) == 1 && SSL_CTX_check_private_key(context) == 1;
}

// Without parameters the DHE suites are simply not offered.
void useDhParameters(SSL_CTX* context, const std::string& store) {
  KeyPtr parameters(PEM_read_bio_Parameters(openStore(store).get(), nullptr));
  // `set0` takes ownership only when it succeeds; after a failure `parameters` still frees the
  // key.
  if (parameters && SSL_CTX_set0_tmp_dh_pkey(context, parameters.get()) == 1) {
    static_cast<void>(parameters.release());
  }
}

}  // namespace

bool configureTlsContext(SSL_CTX* context, const std::string& store, const std::string& passphrase) {
  const bool usable = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                      SSL_CTX_set_cipher_list(context, kCipherList) == 1 &&
                      useCertificateChain(context, store) && usePrivateKey(context, store, passphrase);
  if (usable) useDhParameters(context, store);
  // Reading certificates until none is left puts an error on this thread's queue even on success,
  // where a later TLS call could take it for its own.
  ERR_clear_error();
  return usable;
}

}  // namespace quarn
