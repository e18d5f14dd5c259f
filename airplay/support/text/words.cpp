#include "airplay/support/text/words.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <utility>

#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

// What follows a backslash: "xHH" or three octal digits.
std::optional<char> TakeNumericEscape(std::string_view& text) {
  std::string_view digits = text.substr(0, 3);
  const unsigned base = TakeChar(digits, 'x') ? 16 : 8;
  const auto number = TakeNumber(digits, base);
  if (text.size() < 3 || !digits.empty() || !number || *number > UINT8_MAX) return std::nullopt;
  text.remove_prefix(3);
  return static_cast<char>(*number);
}

void TakeEscape(std::string_view& text, bool quoted, bool numeric, std::string& word) {
  if (const auto byte = numeric ? TakeNumericEscape(text) : std::nullopt) {
    word += *byte;
  } else if (!TakeChar(text, '\n')) {
    if (quoted && !text.starts_with('"') && !text.starts_with('\\')) word += '\\';
    word += TakeCount(text, 1);
  }
}

std::string TakeWord(std::string_view& text, std::string_view delimiters, bool numericEscapes) {
  std::string word;
  for (bool quoted = false; !text.empty();) {
    const char c = TakeCount(text, 1)[0];
    if (c == '\\') {
      TakeEscape(text, quoted, numericEscapes, word);
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '\'') {
      word += TakeField(text, '\'');
    } else if (!quoted && delimiters.find(c) != delimiters.npos) {
      break;
    } else {
      word += c;
    }
  }
  return word;
}

}  // namespace

std::vector<std::string> ParseCommandLineIntoArgV(std::string_view commandLine) {
  std::vector<std::string> words;
  for (SkipSpace(commandLine); !commandLine.empty(); SkipSpace(commandLine)) {
    if (commandLine.starts_with("\\\n")) {
      commandLine.remove_prefix(2);
    } else {
      words.push_back(TakeWord(commandLine, " \t\n\v\f\r", false));
    }
  }
  return words;
}

bool ParseQuotedEscapedString(std::string_view& text, std::string_view delimiters, std::string& token) {
  SkipSpace(text);
  if (text.empty()) return false;
  token = TakeWord(text, delimiters, true);
  return true;
}

OSStatus ParseEscapedString(std::string_view& text, char delimiter, std::string& token) {
  token.clear();
  while (!text.empty() && !TakeChar(text, delimiter)) {
    if (TakeChar(text, '\\') && text.empty()) return kUnderrunErr;
    token += TakeCount(text, 1);
  }
  return kNoErr;
}

OSStatus ParseCommaSeparatedNameValuePair(std::string_view& text, std::string& name, std::string& value) {
  if (text.empty()) return kNotFoundErr;
  AP_RETURN_IF_ERROR(ParseEscapedString(text, '=', name));
  return ParseEscapedString(text, ',', value);
}

std::optional<std::string_view> strsep_compat(std::optional<std::string_view>& text,
                                              std::string_view delimiters) {
  if (!text) return std::nullopt;
  const std::string_view field = TakeUntil(*text, delimiters);
  if (TakeCount(*text, 1).empty()) text.reset();
  return field;
}

int MapStringToValue(std::string_view text, int fallback,
                     std::initializer_list<std::pair<std::string_view, int>> pairs) {
  const auto* found = std::ranges::find(pairs, text, &std::pair<std::string_view, int>::first);
  return found == pairs.end() ? fallback : found->second;
}

void ReplaceString(std::optional<std::string>& text, std::optional<std::string_view> replacement) {
  text = std::optional<std::string>(replacement);
}

void ReplaceDifferentString(std::optional<std::string>& text, std::string_view replacement) {
  if (text.value_or("") != replacement)
    text = replacement.empty() ? std::nullopt : std::optional<std::string>(replacement);
}

OSStatus vsnprintf_add(std::span<char>& room, const char* format, va_list args) {
  if (room.empty()) return kNoSpaceErr;
  const int length = std::vsnprintf(room.data(), room.size(), format, args);
  if (length < 0) return kUnknownErr;
  room = room.subspan(std::min<size_t>(length, room.size()));
  return room.empty() ? kOverrunErr : kNoErr;
}

OSStatus snprintf_add(std::span<char>& room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OSStatus status = vsnprintf_add(room, format, args);
  va_end(args);
  return status;
}

}  // namespace airplay
