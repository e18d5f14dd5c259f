#include "airplay/support/http/client_authorization.h"

#include <cstring>
#include <utility>

#include "airplay/support/text/compare.h"
#include "airplay/support/text/hex_text.h"
#include "utility/base64.h"

namespace airplay {
namespace {

OSStatus TakeChallenge(HTTPClientAuthorizationInfo& info, const HTTPHeader& response) {
  auto text = response.Field("WWW-Authenticate");
  if (!text) return kNotFoundErr;
  info.authScheme = HTTPParseToken(*text);
  const std::pair<std::string_view, std::string*> fields[] = {
      {"realm", &info.realm},         {"nonce", &info.nonce},   {"qop", &info.qop},
      {"algorithm", &info.algorithm}, {"domain", &info.domain}, {"opaque", &info.opaque},
      {"stale", &info.stale},
  };
  for (const auto& field : fields) field.second->clear();
  HTTPCopyParameters(*text, fields);

  const uint32_t scheme = EqualsIgnoringCase(info.authScheme, "Basic")    ? kHTTPAuthorizationScheme_Basic
                          : EqualsIgnoringCase(info.authScheme, "Digest") ? kHTTPAuthorizationScheme_Digest
                                                                          : kHTTPAuthorizationScheme_None;
  if (!(scheme & info.allowedAuthSchemes)) return kUnsupportedErr;
  if (scheme == info.lastAuthScheme && !EqualsIgnoringCase(info.stale, "true")) return kAuthenticationErr;
  info.lastAuthScheme = scheme;
  return kNoErr;
}

}  // namespace

void HTTPClientAuthorization_Init(HTTPClientAuthorizationInfo& info) { info = {}; }

void HTTPClientAuthorization_Free(HTTPClientAuthorizationInfo& info) {
  explicit_bzero(info.password.data(), info.password.size());
  info = {};
}

OSStatus HTTPClientAuthorization_Apply(HTTPClientAuthorizationInfo& info, HTTPHeader& request,
                                       const HTTPHeader* response) {
  if (response && response->statusCode == kHTTPStatus_Unauthorized)
    AP_RETURN_IF_ERROR(TakeChallenge(info, *response));
  if (info.lastAuthScheme == kHTTPAuthorizationScheme_None) return kNoErr;
  if (info.lastAuthScheme == kHTTPAuthorizationScheme_Basic) {
    return HTTPHeader_SetField(request, "Authorization", "Basic %s",
                               orvik::Base64Encode(AsBytes(info.username + ":" + info.password)));
  }
  const std::string digest = __HTTPMakeAuthDigest(
      {info.username, info.password, request.Method(), request.URL(), info.realm, info.nonce},
      info.uppercaseHex ? kHexDigitsUppercase : kHexDigitsLowercase);
  return HTTPHeader_SetField(request, "Authorization",
                             R"(Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s")",
                             info.username, info.realm, info.nonce, request.URL(), digest);
}

}  // namespace airplay
