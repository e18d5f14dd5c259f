#include "airplay/support/http/authorization.h"

#include <algorithm>
#include <utility>

#include "airplay/support/crypto/digest.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/text/hex_text.h"
#include "utility/base64.h"
#include "utility/text.h"

namespace airplay {
namespace {

constexpr size_t kMD5Size = 16;

Bytes MD5OfThree(std::string_view first, std::string_view second, ByteView third) {
  return Hash(HashAlgorithm::kMD5, {AsBytes(first), AsBytes(":"), AsBytes(second), AsBytes(":"), third});
}

HTTPStatus CopyPassword(const HTTPAuthorizationInfo& info, std::string& password) {
  return info.copyPasswordFunction ? info.copyPasswordFunction(info, password)
                                   : kHTTPStatus_InternalServerError;
}

HTTPStatus Judge(HTTPAuthorizationInfo& info, std::string_view expected, std::string_view given) {
  info.badMatch = !ConstantTimeEqual(AsBytes(expected), AsBytes(given));
  return info.badMatch ? kHTTPStatus_Unauthorized : kHTTPStatus_OK;
}

HTTPStatus VerifyBasic(HTTPAuthorizationInfo& info, std::string_view encoded) {
  const Bytes decoded = orvik::Base64Decode(orvik::Trim(encoded)).value_or(Bytes());
  std::string_view login = AsText(decoded);
  info.requestUsername = TakeUntil(login, ":");
  if (!TakeChar(login, ':')) return kHTTPStatus_BadRequest;
  info.requestPassword = login;

  std::string password;
  if (const HTTPStatus status = CopyPassword(info, password); status != kHTTPStatus_OK) return status;
  return Judge(info, password, info.requestPassword);
}

void ReadDigestParameters(HTTPAuthorizationInfo& info, std::string_view text) {
  const std::pair<std::string_view, std::string*> fields[] = {
      {"username", &info.requestUsername}, {"realm", &info.requestRealm},
      {"nonce", &info.requestNonce},       {"uri", &info.requestURI},
      {"response", &info.requestResponse}, {"algorithm", &info.requestAlgorithm},
      {"cnonce", &info.requestCNonce},     {"opaque", &info.requestOpaque},
      {"qop", &info.requestQOP},           {"nc", &info.requestNC},
  };
  HTTPCopyParameters(text, fields);
}

HTTPStatus VerifyDigest(HTTPAuthorizationInfo& info, std::string_view parameters) {
  ReadDigestParameters(info, parameters);
  if (info.requestNonce.empty()) return kHTTPStatus_BadRequest;
  if (!info.isValidNonceFunction) return kHTTPStatus_InternalServerError;
  info.staleNonce = !info.isValidNonceFunction(info);
  if (info.staleNonce) return kHTTPStatus_Unauthorized;

  std::string password;
  if (const HTTPStatus status = CopyPassword(info, password); status != kHTTPStatus_OK) return status;
  std::string response = info.requestResponse;
  std::ranges::transform(response, response.begin(), AsciiLower);
  const HTTPDigestInput input{info.requestUsername, password,          info.requestMethod,
                              info.requestURL,      info.requestRealm, info.requestNonce};
  return Judge(info, __HTTPMakeAuthDigest(input, kHexDigitsLowercase), response);
}

}  // namespace

HTTPStatus HTTPVerifyAuthorization(HTTPAuthorizationInfo& info) {
  if (info.serverScheme == kHTTPAuthorizationScheme_None) return kHTTPStatus_OK;
  auto value = HTTPGetHeaderValue(info.header, "Authorization");
  if (!value) return kHTTPStatus_Unauthorized;
  const std::string_view scheme = HTTPParseToken(*value);
  if (EqualsIgnoringCase(scheme, "Basic"))
    return (info.serverScheme & kHTTPAuthorizationScheme_Basic) ? VerifyBasic(info, *value)
                                                                : kHTTPStatus_Unauthorized;
  if (EqualsIgnoringCase(scheme, "Digest"))
    return (info.serverScheme & kHTTPAuthorizationScheme_Digest) ? VerifyDigest(info, *value)
                                                                 : kHTTPStatus_Unauthorized;
  return kHTTPStatus_BadRequest;
}

std::string __HTTPMakeAuthDigest(const HTTPDigestInput& input, std::string_view hexDigits) {
  const std::string ha1 =
      DataToHexCStringEx(MD5OfThree(input.username, input.realm, AsBytes(input.password)), hexDigits);
  const std::string ha2 = DataToHexCStringEx(
      Hash(HashAlgorithm::kMD5, {AsBytes(input.method), AsBytes(":"), AsBytes(input.url)}), hexDigits);
  return DataToHexCStringEx(MD5OfThree(ha1, input.nonce, AsBytes(ha2)), hexDigits);
}

std::string HTTPMakeTimedNonce(std::string_view eTag, ByteView key, time_t now) {
  const std::string stamp = std::to_string(now);
  return orvik::Base64Encode(AsBytes((stamp + " ").append(AsText(MD5OfThree(stamp, eTag, key)))));
}

OSStatus HTTPVerifyTimedNonce(std::string_view nonce, uint32_t goodSeconds, std::string_view eTag,
                              ByteView key, time_t now) {
  constexpr size_t kMaxDecodedSize = 64;
  const auto decoded = orvik::Base64Decode(nonce);
  if (!decoded) return kMalformedErr;
  if (decoded->size() > kMaxDecodedSize) return kOverrunErr;

  std::string_view digest = AsText(*decoded);
  const std::string_view stamp = TakeWhile(digest, IsDigit);
  const auto made = orvik::ParseInteger<uint64_t>(stamp);
  if (!made || !TakeChar(digest, ' ')) return kMalformedErr;
  if (static_cast<uint64_t>(now) - *made > goodSeconds)
    return kTimeoutErr;  // A future time wraps, and fails too.
  if (digest.size() != kMD5Size) return kSizeErr;
  return ConstantTimeEqual(AsBytes(digest), MD5OfThree(stamp, eTag, key)) ? kNoErr : kIntegrityErr;
}

}  // namespace airplay
