#include "airplay/support/crypto/srp.h"

#include <openssl/bn.h>

#include <algorithm>
#include <functional>

#include "airplay/support/crypto/openssl.h"
#include "airplay/support/crypto/random.h"

namespace airplay {
namespace {

constexpr size_t kSecretSize = 32;

using Number = orvik::CPtr<BIGNUM, BN_clear_free>;

Number FromBytes(ByteView bytes) {
  Number number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  RequireCrypto(number != nullptr);
  BN_set_flags(number.get(), BN_FLG_CONSTTIME);
  return number;
}

// Pads with leading zeros to `width`.
SecretBytes Encode(const Number& number, size_t width = 0) {
  SecretBytes bytes(std::max<size_t>(width, BN_num_bytes(number.get())));
  if (!bytes.empty()) BN_bn2binpad(number.get(), bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// Moves a digest into storage that wipes itself.
SecretBytes KeepSecret(Bytes digest) {
  SecretBytes kept(digest.begin(), digest.end());
  explicit_bzero(digest.data(), digest.size());
  return kept;
}

SecretBytes GivenOrRandom(ByteView given) {
  if (!given.empty()) return {given.begin(), given.end()};
  SecretBytes secret(kSecretSize);
  RequireCrypto(RandomBytes(secret) == kNoErr);
  return secret;
}

// Arithmetic modulo N, and the formulas that both sides share.
class Group {
 public:
  explicit Group(const SRPParameters& parameters)
      : parameters_(parameters), n_(FromBytes(parameters.prime)), g_(FromBytes({&parameters.generator, 1})) {}

  Number Add(const Number& a, const Number& b) const { return Apply(BN_mod_add, a, b); }
  Number Subtract(const Number& a, const Number& b) const { return Apply(BN_mod_sub, a, b); }
  Number Multiply(const Number& a, const Number& b) const { return Apply(BN_mod_mul, a, b); }
  Number Power(const Number& base, const Number& exponent) const { return Apply(BN_mod_exp, base, exponent); }
  Number PowerOfG(const Number& exponent) const { return Power(g_, exponent); }

  bool IsValidKey(ByteView key) const {
    return key.size() <= width() && !BN_is_zero(Add(FromBytes(key), FromBytes({})).get());
  }
  size_t width() const { return parameters_.prime.size(); }

  Number k() const { return FromBytes(H({parameters_.prime, Encode(g_, width())})); }
  Number u(ByteView a, ByteView b) const {
    return FromBytes(H({Encode(FromBytes(a), width()), Encode(FromBytes(b), width())}));
  }
  Number x(const SRPCredentials& login) const {
    return FromBytes(
        KeepSecret(H({login.salt, KeepSecret(H({AsBytes(login.username), AsBytes(":"), login.password}))})));
  }

  SRPResult Conclude(const Number& premaster, std::string_view username, ByteView salt, ByteView a,
                     ByteView b) const {
    SRPResult result{KeepSecret(H({Encode(premaster)}))};
    Bytes groupHash = H({parameters_.prime});
    std::ranges::transform(groupHash, H({Encode(g_)}), groupHash.begin(), std::bit_xor<uint8_t>());
    result.clientProof = H({groupHash, H({AsBytes(username)}), salt, a, b, result.sessionKey});
    result.serverProof = H({a, result.clientProof, result.sessionKey});
    return result;
  }

 private:
  Bytes H(std::initializer_list<ByteView> pieces) const { return Hash(parameters_.hash, pieces); }

  Number Apply(decltype(BN_mod_add) operation, const Number& a, const Number& b) const {
    Number result = FromBytes({});
    RequireCrypto(context_ && operation(result.get(), a.get(), b.get(), n_.get(), context_.get()) == 1);
    return result;
  }

  const SRPParameters& parameters_;
  const Number n_;
  const Number g_;
  const orvik::CPtr<BN_CTX, BN_CTX_free> context_{BN_CTX_new()};
};

}  // namespace

const SRPParameters& kSRPParameters_3072_SHA512() {
  // RFC 5054 takes its 3072-bit prime from RFC 3526.
  static const SRPParameters parameters{ToBytes(Encode(Number(BN_get_rfc3526_prime_3072(nullptr)))), 5,
                                        HashAlgorithm::kSHA512};
  return parameters;
}

SRPServer::SRPServer(const SRPParameters& parameters, const SRPCredentials& credentials, ByteView secret)
    : parameters_(parameters), username_(credentials.username), salt_(ToBytes(credentials.salt)) {
  const Group group(parameters);
  const Number verifier = group.PowerOfG(group.x(credentials));
  verifier_ = Encode(verifier);
  do {
    secret_ = GivenOrRandom(secret);
    publicKey_ =
        ToBytes(Encode(group.Add(group.Multiply(group.k(), verifier), group.PowerOfG(FromBytes(secret_)))));
  } while (secret.empty() && publicKey_.size() < group.width());
}

std::optional<SRPResult> SRPServer::Verify(ByteView clientKey, ByteView clientProof) const {
  const Group group(parameters_);
  if (!group.IsValidKey(clientKey)) return std::nullopt;
  const Number base =
      group.Multiply(FromBytes(clientKey), group.Power(FromBytes(verifier_), group.u(clientKey, publicKey_)));
  SRPResult result =
      group.Conclude(group.Power(base, FromBytes(secret_)), username_, salt_, clientKey, publicKey_);
  if (!ConstantTimeEqual(result.clientProof, clientProof)) return std::nullopt;
  return result;
}

std::optional<SRPResult> SRPClientCompute(const SRPParameters& parameters, const SRPCredentials& credentials,
                                          ByteView serverKey, Bytes& clientKey, ByteView secret) {
  const Group group(parameters);
  if (!group.IsValidKey(serverKey)) return std::nullopt;
  const Number a = FromBytes(GivenOrRandom(secret));
  clientKey = ToBytes(Encode(group.PowerOfG(a), group.width()));

  // S = (B - k g^x) ^ (a + u x). The exponent is far below N, so reducing it changes nothing.
  const Number x = group.x(credentials);
  const Number base = group.Subtract(FromBytes(serverKey), group.Multiply(group.k(), group.PowerOfG(x)));
  const Number exponent = group.Add(a, group.Multiply(group.u(clientKey, serverKey), x));
  return group.Conclude(group.Power(base, exponent), credentials.username, credentials.salt, clientKey,
                        serverKey);
}

}  // namespace airplay
