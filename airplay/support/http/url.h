#pragma once

#include <string>
#include <string_view>

#include "airplay/support/base/status.h"

namespace airplay {

// The parts of a URL (RFC 3986), still escaped and borrowed from its text. `host` includes the port.
struct URLComponents {
  std::string_view scheme;
  std::string_view user;
  std::string_view password;
  std::string_view host;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
};

URLComponents URLParseComponents(std::string_view url);

// Finds `name` in "a=1&b=2" and decodes its value. kNotFoundErr, or kMalformedErr for a bad escape.
OSStatus URLGetFormVariable(std::string_view form, std::string_view name, std::string& value);

}  // namespace airplay
