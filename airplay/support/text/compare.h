#pragma once

#include <span>
#include <string>
#include <string_view>

#include "utility/text.h"

namespace airplay {

// Comparisons and bounded copies. Case is that of ASCII, whatever the locale.
// The comparisons return negative, 0 or positive like strcmp; the "i" forms ignore case.

constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsPrintable(char c) { return c >= ' ' && c <= '~'; }
using orvik::AsciiLower;
using orvik::AsciiUpper;

int strncmpx(std::string_view left, std::string_view right);
int strnicmpx(std::string_view left, std::string_view right);
int strncmp_prefix(std::string_view text, std::string_view prefix);
int strnicmp_prefix(std::string_view text, std::string_view prefix);
int strcmp_prefix(std::string_view text, std::string_view prefix);
int stricmp_prefix(std::string_view text, std::string_view prefix);
int strncmp_suffix(std::string_view text, std::string_view suffix);
int strnicmp_suffix(std::string_view text, std::string_view suffix);
int memicmp(std::string_view left, std::string_view right, size_t count);

inline bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
  return strnicmpx(left, right) == 0;
}

// Runs of digits compare as numbers.
int TextCompareNatural(std::string_view left, std::string_view right, bool caseSensitive);

// The first occurrence, or null.
const char* strnstr(std::string_view text, std::string_view pattern);
const char* strncasestr(std::string_view text, std::string_view pattern);

size_t strnspn(std::string_view text, std::string_view set);
bool strnspnx(std::string_view text, std::string_view set);

// The length without trailing zero bytes.
size_t memrlen(std::string_view bytes);

// These terminate `destination` unless it is empty. The first two return the length they tried to make.
size_t strlcpy(std::span<char> destination, std::string_view source);
size_t strlcat(std::span<char> destination, std::string_view source);
char* tolowerstr(std::string_view source, std::span<char> destination);
char* toupperstr(std::string_view source, std::span<char> destination);

// Knows "^", "$", "." and "*", and ignores case.
bool RegexMatch(std::string_view pattern, std::string_view text);

}  // namespace airplay
