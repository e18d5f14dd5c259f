#pragma once

#include <span>
#include <string_view>

namespace airplay {

// The largest length, at most `maximum`, at which `text` does not end inside a character.
size_t TruncatedUTF8Length(std::string_view text, size_t maximum);

// Copies as many whole characters as fit and returns their length in bytes.
size_t TruncateUTF8(std::string_view source, std::span<char> destination, bool terminate);

}  // namespace airplay
