#include "airplay/support/http/url.h"

#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

std::optional<std::string> DecodeFormText(std::string_view text) {
  std::string decoded;
  while (!text.empty()) {
    const char c = TakeCount(text, 1)[0];
    if (c != '%') {
      decoded += c == '+' ? ' ' : c;
      continue;
    }
    const auto byte = orvik::FromHex(TakeCount(text, 2));
    if (!byte || byte->empty()) return std::nullopt;
    decoded += static_cast<char>(byte->front());
  }
  return decoded;
}

}  // namespace

URLComponents URLParseComponents(std::string_view url) {
  URLComponents parts;
  if (const size_t end = url.find_first_of(":/?#"); end != url.npos && end > 0 && url[end] == ':')
    parts.scheme = TakeField(url, ':');
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    parts.host = TakeUntil(url, "/?#");
    if (parts.host.find('@') != url.npos) {
      parts.password = TakeField(parts.host, '@');
      parts.user = TakeField(parts.password, ':');
    }
  }
  parts.path = TakeUntil(url, "?#");
  if (TakeChar(url, '?')) parts.query = TakeUntil(url, "#");
  if (TakeChar(url, '#')) parts.fragment = url;
  return parts;
}

OSStatus URLGetFormVariable(std::string_view form, std::string_view name, std::string& value) {
  while (!form.empty()) {
    std::string_view pair = TakeField(form, '&');
    if (DecodeFormText(TakeField(pair, '=')) != name) continue;
    const auto decoded = DecodeFormText(pair);
    if (!decoded) return kMalformedErr;
    value = *decoded;
    return kNoErr;
  }
  return kNotFoundErr;
}

}  // namespace airplay
