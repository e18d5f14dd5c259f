#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvik {

// The longest prefix of at most `max_bytes` that does not end inside a character.
std::string_view Utf8Prefix(std::string_view text, size_t max_bytes);

// Replaces each byte that is not part of a valid character, and each NUL, with U+FFFD. D-Bus takes the
// result as a string.
std::string RepairUtf8(std::string_view text);

// Copies text into a fixed field, cut at a character boundary and terminated. An empty field is left alone.
void CopyUtf8(std::string_view text, std::span<char> field);

}  // namespace orvik
