#pragma once

// Small text operations that ignore the locale.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The whole text as a number: no blanks, no "+", no prefix, nothing behind it, and within T's range.
template <std::integral T>
std::optional<T> ParseInteger(std::string_view text, int base = 10) {
  T value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, base);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// A 32-bit word as a command line writes it, signed or unsigned: "-1" is 0xFFFFFFFF. Base 16 allows "0x" in
// front; base 0 takes that for hexadecimal and a leading "0" for octal.
std::optional<uint32_t> ParseWord(std::string_view text, int base = 10);

// ASCII case, whatever the locale.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// For texts from C interfaces, where null means none.
inline std::string_view TextOrEmpty(const char* text) { return text ? text : ""; }

std::string_view Trim(std::string_view text, std::string_view blanks = " \t\r\n");

// Keeps empty fields: n separators give n + 1 fields.
std::vector<std::string_view> Split(std::string_view text, char separator);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvik
