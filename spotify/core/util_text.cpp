#include "spotify/core/util_text.h"

#include <algorithm>
#include <bit>
#include <cinttypes>

#include "utility/text.h"

namespace orvik::spotify {
namespace {

constexpr int kLongestUtf8Sequence = 6;
constexpr std::string_view kSchemeEnd = "://";

int LeadingOnes(char byte) { return std::countl_one(static_cast<uint8_t>(byte)); }
bool IsContinuation(char byte) { return LeadingOnes(byte) == 1; }

}  // namespace

std::string_view util_utf8_truncate(std::string_view text, size_t limit) {
  text = text.substr(0, limit);
  size_t kept = 0;
  while (kept < text.size()) {
    const int ones = LeadingOnes(text[kept]);
    if (ones == 1 || ones > kLongestUtf8Sequence) break;
    const size_t length = std::max(ones, 1);
    const std::string_view tail = text.substr(kept + 1, length - 1);
    if (tail.size() + 1 < length || !std::all_of(tail.begin(), tail.end(), IsContinuation)) break;
    kept += length;
  }
  return text.substr(0, kept);
}

void util_ascii_lower(std::span<char> text) {
  std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
}

std::optional<std::string_view> util_find_json_value(std::string_view text, std::string_view key_pattern,
                                                     size_t field_size) {
  const size_t key = text.find(key_pattern);
  if (key == std::string_view::npos) return std::nullopt;
  const size_t start = text.find_first_not_of(' ', key + key_pattern.size());
  if (start == std::string_view::npos || text.size() - start < 2) return std::nullopt;

  const bool quoted = text[start] == '"';
  std::string_view value = text.substr(start + (quoted ? 1 : 0));
  value = value.substr(0, value.find_first_of(quoted ? "\"" : "\"]}, "));
  if (value.size() + 1 >= field_size) return std::nullopt;
  return value;
}

std::string util_format_name_suffix(std::string_view name, uint32_t number) {
  return std::string(name) + (number != 0 ? StringPrintf("-%" PRIx32, number) : "");
}

std::optional<std::string_view> util_url_get_scheme(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return std::nullopt;
  return url.substr(0, url.find(kSchemeEnd));
}

std::optional<std::string_view> util_url_get_host(std::string_view url) {
  const auto scheme = util_url_get_scheme(url);
  if (!scheme) return std::nullopt;
  std::string_view host = url.substr(scheme->size() + kSchemeEnd.size());
  host = host.substr(0, host.find_first_of(":/?"));
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace orvik::spotify
