#pragma once

#include <algorithm>
#include <optional>

#include "airplay/support/text/compare.h"
#include "utility/bytes.h"

namespace airplay {

// Steps for hand-written parsers. Each takes what it matches off the front of `text`.

inline bool TakeChar(std::string_view& text, char wanted) {
  if (!text.starts_with(wanted)) return false;
  text.remove_prefix(1);
  return true;
}

inline std::string_view TakeCount(std::string_view& text, size_t count) {
  const std::string_view taken = text.substr(0, count);
  text.remove_prefix(taken.size());
  return taken;
}

template <typename Predicate>
std::string_view TakeWhile(std::string_view& text, Predicate predicate) {
  return TakeCount(text, std::ranges::find_if_not(text, predicate) - text.begin());
}

// Leaves the stop character.
inline std::string_view TakeUntil(std::string_view& text, std::string_view stops) {
  return TakeCount(text, text.find_first_of(stops));
}

// Takes the separator too, but does not return it.
inline std::string_view TakeField(std::string_view& text, char separator) {
  const std::string_view field = TakeCount(text, text.find(separator));
  TakeChar(text, separator);
  return field;
}

// A line ends with CR, LF or both.
inline std::string_view TakeLine(std::string_view& text) {
  const std::string_view line = TakeUntil(text, "\r\n");
  TakeChar(text, '\r');
  TakeChar(text, '\n');
  return line;
}

inline void SkipSpace(std::string_view& text) { TakeWhile(text, IsSpace); }

// None if there is no digit. A number too large reads as UINT64_MAX.
inline std::optional<uint64_t> TakeNumber(std::string_view& text, unsigned base = 10) {
  const std::string_view digits =
      TakeWhile(text, [base](char c) { return orvik::HexDigitValue(c).value_or(base) < base; });
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (const char c : digits) {
    const unsigned digit = *orvik::HexDigitValue(c);
    number = number > (UINT64_MAX - digit) / base ? UINT64_MAX : number * base + digit;
  }
  return number;
}

// "0x" or "0b", in either case.
inline bool TakeRadixPrefix(std::string_view& text, char letter) {
  if (text.size() < 2 || text[0] != '0' || AsciiLower(text[1]) != letter) return false;
  text.remove_prefix(2);
  return true;
}

}  // namespace airplay
