#include "airplay/support/text/dns_name.h"

#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf.h"
#include "utility/text.h"

namespace airplay {
namespace {

char TakeLabelCharacter(std::string_view& text) {
  if (TakeChar(text, '\\') && text.empty()) return '\\';
  return TakeCount(text, 1)[0];
}

std::string TakeLabel(std::string_view& text) {
  std::string label;
  while (!text.empty() && !TakeChar(text, '.')) {
    const auto byte =
        text.size() >= 4 && text[0] == '\\' ? orvik::ParseInteger<uint8_t>(text.substr(1, 3)) : std::nullopt;
    if (byte) text.remove_prefix(4);
    label += byte ? static_cast<char>(*byte) : TakeLabelCharacter(text);
  }
  return label;
}

}  // namespace

bool DomainEndsInDot(std::string_view text) {
  if (!text.ends_with('.')) return false;
  text.remove_suffix(1);
  const size_t backslashes = text.size() - (text.find_last_not_of('\\') + 1);
  return backslashes % 2 == 0;
}

OSStatus DNSServiceConstructFullNameEx(std::string& fullName, std::string_view service, std::string_view type,
                                       std::string_view domain) {
  constexpr size_t kMaxLength = 1004;
  fullName.clear();
  if (DomainEndsInDot(type)) type.remove_suffix(1);
  if (type.size() <= 5 || !(type.ends_with("_tcp") || type.ends_with("_udp")) || domain.empty())
    return kParamErr;

  std::string name;
  for (const uint8_t c : AsBytes(service)) {
    name += StringF(c <= ' ' || c == '%' || c == ':' ? "\\%03u" : c == '.' || c == '\\' ? "\\%c" : "%c", c);
  }
  name += StringF("%s%s.%s%s", service.empty() ? "" : ".", type, domain, DomainEndsInDot(domain) ? "" : ".");
  if (name.size() > kMaxLength) return kParamErr;
  fullName = std::move(name);
  return kNoErr;
}

bool MakeDomainNameFromDNSNameString(Bytes& name, std::string_view text) {
  constexpr size_t kMaxLabel = 63;
  constexpr size_t kMaxName = 255;
  Bytes result = name;
  if (!result.empty()) result.pop_back();  // The root label.
  while (!text.empty()) {
    const std::string label = TakeLabel(text);
    if (label.empty() || label.size() > kMaxLabel) return false;
    result.push_back(label.size());
    result.insert(result.end(), label.begin(), label.end());
  }
  result.push_back(0);
  if (result.size() > kMaxName) return false;
  name = std::move(result);
  return true;
}

}  // namespace airplay
