#pragma once

#include <ctime>
#include <functional>

#include "airplay/support/base/bytes.h"
#include "airplay/support/http/http_header.h"

namespace airplay {

constexpr uint32_t kHTTPAuthorizationScheme_None = 0;
constexpr uint32_t kHTTPAuthorizationScheme_Basic = 0x1;
constexpr uint32_t kHTTPAuthorizationScheme_Digest = 0x2;

// One server-side check. The caller fills the first two groups.
struct HTTPAuthorizationInfo {
  uint32_t serverScheme = kHTTPAuthorizationScheme_None;
  std::function<HTTPStatus(const HTTPAuthorizationInfo&, std::string& password)> copyPasswordFunction;
  std::function<bool(const HTTPAuthorizationInfo&)> isValidNonceFunction;

  std::string_view header;
  std::string_view requestMethod;
  std::string_view requestURL;

  // From the "Authorization" field.
  std::string requestUsername;
  std::string requestPassword;
  std::string requestRealm;
  std::string requestNonce;
  std::string requestURI;
  std::string requestResponse;
  std::string requestAlgorithm;
  std::string requestCNonce;
  std::string requestOpaque;
  std::string requestQOP;
  std::string requestNC;

  bool staleNonce = false;  // The nonce was refused.
  bool badMatch = false;    // The password was wrong.
};

// 200 if the request may pass. Digest is that of RFC 2069, over the request's own URL: senders know no other.
HTTPStatus HTTPVerifyAuthorization(HTTPAuthorizationInfo& info);

// What goes into a Digest response.
struct HTTPDigestInput {
  std::string_view username;
  std::string_view password;
  std::string_view method;
  std::string_view url;
  std::string_view realm;
  std::string_view nonce;
};

std::string __HTTPMakeAuthDigest(const HTTPDigestInput& input, std::string_view hexDigits);

// A nonce that proves its own age, so that the server need not remember it.
std::string HTTPMakeTimedNonce(std::string_view eTag, ByteView key, time_t now = time(nullptr));
OSStatus HTTPVerifyTimedNonce(std::string_view nonce, uint32_t goodSeconds, std::string_view eTag,
                              ByteView key, time_t now = time(nullptr));

}  // namespace airplay
