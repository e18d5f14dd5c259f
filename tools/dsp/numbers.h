#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "utility/text.h"

namespace orvik {

// A command-line number as the 32 bits that the DSP gets, whether written signed or unsigned. Base 16 allows
// "0x" in front; base 0 takes that for hexadecimal and a leading "0" for octal.
inline std::optional<uint32_t> ParseWord(std::string_view text, int base = 10) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (base != 10 && StartsWithIgnoringCase(text, "0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (base == 0) base = text.starts_with('0') ? 8 : 10;

  const auto magnitude = ParseInteger<uint32_t>(text, base);
  if (!magnitude || !negative) return magnitude;
  return *magnitude <= 0x8000'0000 ? std::optional(0 - *magnitude) : std::nullopt;
}

}  // namespace orvik
