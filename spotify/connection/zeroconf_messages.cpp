#include "spotify/connection/zeroconf_messages.h"

#include <cinttypes>

#include "spotify/core/log.h"
#include "spotify/core/util_bytes.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

// The most characters of an escaped text.
constexpr size_t kNameLimit = 384;
constexpr size_t kBrandLimit = 192;
constexpr size_t kModelLimit = 180;

std::string UrlDecode(std::string_view text) {
  std::string decoded;
  while (!text.empty()) {
    uint8_t byte = text[0] == '+' ? ' ' : text[0];
    const bool escaped = text[0] == '%' && util_hex_decode({&byte, 1}, text.substr(1));
    decoded += static_cast<char>(byte);
    text.remove_prefix(escaped ? 3 : 1);
  }
  return decoded;
}

std::optional<std::string> FormValue(std::string_view body, std::string_view name) {
  for (const std::string_view field : Split(body, '&')) {
    if (field.starts_with(name) && field.substr(name.size()).starts_with('=')) {
      return UrlDecode(field.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::string Escaped(char c) {
  constexpr std::string_view kSpecial = "\b\t\n\f\r\"/\\";
  constexpr std::string_view kLetters = "btnfr\"/\\";
  if (const size_t index = kSpecial.find(c); index != std::string_view::npos) return {'\\', kLetters[index]};
  return static_cast<uint8_t>(c) < ' ' ? StringPrintf("\\u%04x", c) : std::string(1, c);
}

std::string JsonEscape(std::string_view text, size_t limit) {
  std::string escaped;
  for (const char c : text) {
    const std::string piece = Escaped(c);
    if (escaped.size() + piece.size() > limit) break;
    escaped += piece;
  }
  return escaped;
}

std::string AliasesJson(const SpZeroConfVars& vars) {
  std::string json = "\"aliases\": [";
  for (int index = 0; index < vars.alias_count; ++index) {
    const SpZeroConfAlias& alias = vars.aliases[index];
    json += StringPrintf("{\n\"name\": \"%s\",\"id\": \"%" PRIu32 "\",\"isGroup\": \"%s\"\n}%s\n",
                         JsonEscape(alias.name, kNameLimit).c_str(), alias.id,
                         alias.is_group ? "true" : "false", index + 1 < vars.alias_count ? "," : "");
  }
  return json + "]";
}

}  // namespace

std::optional<AddUserForm> ParseAddUserForm(std::string_view body) {
  const auto user_name = FormValue(body, "userName");
  const auto blob = FormValue(body, "blob");
  const auto client_key = FormValue(body, "clientKey");
  if (!user_name || !blob || !client_key) return std::nullopt;
  return AddUserForm{*user_name, *blob, *client_key, FormValue(body, "loginId").value_or(""),
                     FormValue(body, "tokenType").value_or("")};
}

std::string StatusJson(int status, std::string_view status_string, int spotify_error) {
  return StringPrintf(R"({"status":%d,"statusString":"%.*s","spotifyError":%d})", status,
                      SP_TEXT_ARGS(status_string), spotify_error);
}

// The uneven spacing is what apps have always been given.
std::string GetInfoJson(const SpZeroConfVars& vars, std::string_view brand, std::string_view model) {
  return StringPrintf(
      R"({"status":101,"statusString":"OK","spotifyError":0,"version":"2.9.0","deviceID":"%s","remoteName":"%s",)"
      R"("publicKey":"%s","deviceType":"%s","libraryVersion":"%s","brandDisplayName":"%s",)"
      R"("modelDisplayName":"%s","resolverVersion": "%d","groupStatus": "%s","tokenType": "%s",)"
      R"("clientID": "%s","productID":%u,"scope": "%s","availability": "%s","supported_capabilities":%)" PRIu64
      ",%s}",
      vars.deviceID.c_str(), JsonEscape(vars.remoteName, kNameLimit).c_str(), vars.publicKey.c_str(),
      vars.deviceType.c_str(), vars.libraryVersion.c_str(), JsonEscape(brand, kBrandLimit).c_str(),
      JsonEscape(model, kModelLimit).c_str(), vars.resolverVersion, vars.groupStatus.c_str(),
      vars.tokenType.c_str(), vars.clientID.c_str(), vars.productID, vars.scope.c_str(),
      vars.availability.c_str(), vars.supported_capabilities, AliasesJson(vars).c_str());
}

}  // namespace orvik::spotify
