#pragma once

#include <cstdarg>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "airplay/support/base/status.h"

namespace airplay {

// Splitting and unquoting. The parsers take what they read off the front of `text`.

// Splits like a shell: blanks, single and double quotes, backslashes.
std::vector<std::string> ParseCommandLineIntoArgV(std::string_view commandLine);
inline void FreeCommandLineArgV(std::vector<std::string>& words) { words.clear(); }

// One token up to an unquoted delimiter; also knows "\x41" and "\101". False if only blanks are left.
bool ParseQuotedEscapedString(std::string_view& text, std::string_view delimiters, std::string& token);

// Up to the delimiter, with "\" escaping any character. kUnderrunErr for a "\" at the very end.
OSStatus ParseEscapedString(std::string_view& text, char delimiter, std::string& token);

// "name=value,". kNotFoundErr at the end.
OSStatus ParseCommaSeparatedNameValuePair(std::string_view& text, std::string& name, std::string& value);

// The field up to one of the delimiters. After the last field `text` becomes none, and then the result does.
std::optional<std::string_view> strsep_compat(std::optional<std::string_view>& text,
                                              std::string_view delimiters);

int MapStringToValue(std::string_view text, int fallback,
                     std::initializer_list<std::pair<std::string_view, int>> pairs);

inline void StringArray_Append(std::vector<std::string>& array, std::string_view text) {
  array.emplace_back(text);
}
inline void StringArray_Free(std::vector<std::string>& array) { array.clear(); }

// `replacement` may lie in `text`.
void ReplaceString(std::optional<std::string>& text, std::optional<std::string_view> replacement);

// Stores none for an empty text, unless the two are already equal.
void ReplaceDifferentString(std::optional<std::string>& text, std::string_view replacement);

// The system's printf with the results of SNPrintF_Add.
OSStatus snprintf_add(std::span<char>& room, const char* format, ...) __attribute__((format(printf, 2, 3)));
OSStatus vsnprintf_add(std::span<char>& room, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

}  // namespace airplay
