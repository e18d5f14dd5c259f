#pragma once

#include "airplay/support/http/authorization.h"

namespace airplay {

// A client's credentials, and the last challenge that they answered.
struct HTTPClientAuthorizationInfo {
  uint32_t allowedAuthSchemes = kHTTPAuthorizationScheme_Digest;
  bool uppercaseHex = false;
  std::string username;
  std::string password;

  std::string authScheme;
  std::string realm;
  std::string nonce;
  std::string qop;
  std::string algorithm;
  std::string domain;
  std::string opaque;
  std::string stale;
  uint32_t lastAuthScheme = kHTTPAuthorizationScheme_None;
};

void HTTPClientAuthorization_Init(HTTPClientAuthorizationInfo& info);

// Also wipes the password.
void HTTPClientAuthorization_Free(HTTPClientAuthorizationInfo& info);

// Takes the challenge of `response` if that is a 401, then adds "Authorization" to `request` if a challenge
// is known. kAuthenticationErr if the credentials were already tried and refused.
OSStatus HTTPClientAuthorization_Apply(HTTPClientAuthorizationInfo& info, HTTPHeader& request,
                                       const HTTPHeader* response);

}  // namespace airplay
