#include "zorev/common/mask.h"

#include <algorithm>

#include "utility/secret.h"
#include "zorev/common/text.h"

namespace quarn {
namespace {

// A member whose lower-cased key holds one of these words is secret, with everything below it. Going by words
// covers members that apps and servers add without our knowledge, such as "id_token".
constexpr std::string_view kSecretWords[] = {
    "token",         "credential", "secret",    "password",         "headerauth",
    "authorization", "clientid",   "client_id", "httpheaderfields", "parameters",
};

// Holds the signed stream URL, in Base64. Its neighbours, such as "manifestMimeType", are harmless.
constexpr std::string_view kManifestKey = "manifest";

bool isSecretKey(const std::string& key) {
  if (key == kManifestKey) return true;
  const std::string lower = transformToLower(key);
  return std::any_of(std::begin(kSecretWords), std::end(kSecretWords),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

Json masked(const Json& value, bool secret) {
  if (value.isObject()) {
    Json::Object members;
    for (const auto& [key, member] : value.asObject()) {
      members.emplace(key, masked(member, secret || isSecretKey(key)));
    }
    return members;
  }
  if (value.isArray()) {
    Json::Array items;
    for (const Json& item : value.asArray()) items.push_back(masked(item, secret));
    return items;
  }
  if (secret && value.isString()) return mask(value.asString());
  if (secret && value.isNumber()) return mask(value.dump());
  return value;
}

}  // namespace

std::string mask(std::string_view secret) { return std::to_string(secret.size()); }

std::string maskHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return mask(line);
  const size_t value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
  return std::string(line.substr(0, value)) + mask(line.substr(value));
}

std::string maskUrl(std::string_view url) { return orvik::MaskUrl(url, mask); }

std::string maskedDump(const Json& value) { return masked(value, false).dump(); }

std::string maskJsonText(std::string_view text) {
  const auto value = Json::parse(text);
  return value ? maskedDump(*value) : mask(text);
}

}  // namespace quarn
