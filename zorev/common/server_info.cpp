#include "zorev/common/server_info.h"

#include "zorev/common/text.h"

namespace quarn {
namespace {

// Of two names that differ only in case, the one that sorts first stays.
ServerInfo::Parameters parseParameters(const Json& object) {
  ServerInfo::Parameters parameters;
  for (const auto& [name, value] : object.asObject()) {
    parameters.emplace(transformToLower(name), value.asString());
  }
  return parameters;
}

}  // namespace

ServerInfo parseServerInfo(const Json& record) {
  const Json& auth = record["authInfo"];
  const Json& oauth_server = auth["oauthServerInfo"];
  const Json& oauth_auth = oauth_server["authInfo"];
  return {
      .serverUrl = record["serverUrl"].asString(),
      .headerAuth = auth["headerAuth"].asString(),
      .oauthServerUrl = oauth_server["serverUrl"].asString(),
      .oauthHeaderAuth = oauth_auth["headerAuth"].asString(),
      .accessToken = oauth_auth["oauthParameters"]["accessToken"].asString(),
      .refreshToken = oauth_auth["oauthParameters"]["refreshToken"].asString(),
      .oauthHttpHeaderFields = oauth_server["httpHeaderFields"].asStrings(),
      .formParameters = parseParameters(oauth_server["formParameters"]),
      .queryParameters = parseParameters(record["queryParameters"]),
      .httpHeaderFields = record["httpHeaderFields"].asStrings(),
  };
}

}  // namespace quarn
