#pragma once

// ASCII text operations that do not depend on the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utility/text.h"

namespace quarn {

inline std::string transformToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

inline std::string transformToUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Nothing unless `text` is all decimal digits and the number fits.
inline std::optional<int32_t> parseDigits(std::string_view text) {
  return text.starts_with('-') ? std::nullopt : orvik::ParseInteger<int32_t>(text);
}

}  // namespace quarn
