#pragma once

// ASCII text operations that do not depend on the locale.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utility/text.h"

namespace quarn {

inline std::string transformToLower(std::string text) {
  std::ranges::transform(text, text.begin(), orvik::AsciiLower);
  return text;
}

inline std::string transformToUpper(std::string text) {
  std::ranges::transform(text, text.begin(), orvik::AsciiUpper);
  return text;
}

// Nothing unless `text` is all decimal digits and the number fits.
inline std::optional<int32_t> parseDigits(std::string_view text) {
  return text.starts_with('-') ? std::nullopt : orvik::ParseInteger<int32_t>(text);
}

}  // namespace quarn
