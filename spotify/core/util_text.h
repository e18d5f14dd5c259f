#pragma once

// Small operations on texts and URLs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "spotify/core/fixed_text.h"

namespace orvik::spotify {

// The longest prefix of whole UTF-8 sequences within `limit` bytes. It ends at the first malformed one.
std::string_view util_utf8_truncate(std::string_view text, size_t limit);

// Stores a name without splitting a UTF-8 sequence.
template <size_t Size>
void AssignUtf8(FixedText<Size>& field, std::string_view text) {
  field = util_utf8_truncate(text, FixedText<Size>::kMaxLength);
}

void util_ascii_lower(std::span<char> text);

// The value after `key_pattern` (a quoted key and its colon), without its quotes, as a view into `text`.
// None when the pattern is missing or the value would not fit a field of `field_size` with a byte to spare.
std::optional<std::string_view> util_find_json_value(std::string_view text, std::string_view key_pattern,
                                                     size_t field_size);

// "name-1f", or the bare name for number 0.
std::string util_format_name_suffix(std::string_view name, uint32_t number);

// Pieces of an http or https URL, as views into it; none for other schemes or an empty host.
std::optional<std::string_view> util_url_get_scheme(std::string_view url);
std::optional<std::string_view> util_url_get_host(std::string_view url);

}  // namespace orvik::spotify
