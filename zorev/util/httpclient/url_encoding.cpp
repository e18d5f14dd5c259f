#include "zorev/util/httpclient/url_encoding.h"

#include <fmt/core.h>

namespace quarn {
namespace {

constexpr std::string_view kReservedInValue = "&#";
constexpr std::string_view kReservedInKey = "&#=";
constexpr std::string_view kReservedInPathSegment = "&#/?";

std::string percentEncode(std::string_view text, std::string_view reserved) {
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool visible_ascii = byte > ' ' && byte <= '~';
    if (visible_ascii && reserved.find(c) == std::string_view::npos) {
      encoded += c;
    } else {
      encoded += fmt::format("%{:02X}", byte);
    }
  }
  return encoded;
}

}  // namespace

std::string encodePathSegment(std::string_view text) {
  // libcurl would resolve these two against the segments before them.
  const bool dot_segment = text == "." || text == "..";
  return percentEncode(text, dot_segment ? "." : kReservedInPathSegment);
}

std::string encodeParameters(const std::map<std::string, std::string>& parameters) {
  std::string encoded;
  for (const auto& [key, value] : parameters) {
    if (!encoded.empty()) encoded += '&';
    encoded += percentEncode(key, kReservedInKey) + '=' + percentEncode(value, kReservedInValue);
  }
  return encoded;
}

}  // namespace quarn
