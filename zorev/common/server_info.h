#pragma once

#include <map>
#include <string>
#include <vector>

#include "zorev/common/json.h"

namespace quarn {

// How to reach a server and prove our right to use it, as an app sends it in "contentServerInfo" and
// "queueServerInfo". Everything but the two URLs and the query parameters is secret.
struct ServerInfo {
  using Parameters = std::map<std::string, std::string>;  // names in lower case

  std::string serverUrl;
  std::string headerAuth;  // the whole value of an Authorization line
  std::string oauthServerUrl;
  std::string oauthHeaderAuth;
  std::string accessToken;
  std::string refreshToken;
  std::vector<std::string> oauthHttpHeaderFields;
  Parameters formParameters;
  Parameters queryParameters;
  std::vector<std::string> httpHeaderFields;
  std::string sessionCredential;  // comes with the casting session, not with the record
};

// Never fails: what the record lacks stays empty.
ServerInfo parseServerInfo(const Json& record);

}  // namespace quarn
