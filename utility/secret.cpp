#include "utility/secret.h"

namespace orvik {

std::string MaskUrl(std::string_view url, std::string (*mask)(std::string_view)) {
  constexpr size_t npos = std::string_view::npos;
  const size_t query = url.find('?');
  std::string text(url.substr(0, query));
  if (const size_t slashes = text.find("//"); slashes != npos) {
    const size_t authority = slashes + 2;
    // The last '@' before the path: a password may hold one too.
    const size_t at = text.rfind('@', text.find('/', authority));
    if (at != npos && at > authority)
      text.replace(authority, at - authority, mask(url.substr(authority, at - authority)));
  }
  return query == npos ? text : text + '?' + mask(url.substr(query + 1));
}

}  // namespace orvik
