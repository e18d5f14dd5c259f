#pragma once

#include <optional>

#include "airplay/support/base/status.h"
#include "airplay/support/crypto/digest.h"
#include "airplay/support/crypto/secret.h"

namespace airplay {

// SRP-6a. RFC 5054 gives k, x, u and S; the key and the proofs are those that senders use:
//   K = H(S),  client proof M = H(H(N) xor H(g) | H(I) | s | A | B | K),  server proof = H(A | M | K)
// with S and g stripped of leading zeros, and A and B as they were sent.

// A group and a hash.
struct SRPParameters {
  Bytes prime;
  uint8_t generator;
  HashAlgorithm hash;
};

const SRPParameters& kSRPParameters_3072_SHA512();

// What a login is made of.
struct SRPCredentials {
  std::string_view username;
  ByteView password;
  ByteView salt;
};

// What both sides know after a good exchange.
struct SRPResult {
  SecretBytes sessionKey;
  Bytes clientProof;
  Bytes serverProof;
};

// The side that knows the password's verifier. Good for one attempt.
class SRPServer {
 public:
  // `secret` fixes b, for test vectors.
  SRPServer(const SRPParameters& parameters, const SRPCredentials& credentials, ByteView secret = {});

  // B. A random one always fills the group's width, since senders disagree about padding it.
  ByteView publicKey() const { return publicKey_; }

  // None if A is 0 modulo N or the proof is wrong.
  std::optional<SRPResult> Verify(ByteView clientKey, ByteView clientProof) const;

 private:
  const SRPParameters& parameters_;
  const std::string username_;
  const Bytes salt_;
  SecretBytes verifier_;
  SecretBytes secret_;
  Bytes publicKey_;
};

// The client's whole computation; `clientKey` receives A. None if B is 0 modulo N.
std::optional<SRPResult> SRPClientCompute(const SRPParameters& parameters, const SRPCredentials& credentials,
                                          ByteView serverKey, Bytes& clientKey, ByteView secret = {});

}  // namespace airplay
