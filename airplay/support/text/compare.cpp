#include "airplay/support/text/compare.h"

#include <algorithm>
#include <cstring>

#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

int Difference(char left, char right) { return static_cast<uint8_t>(left) - static_cast<uint8_t>(right); }

char* CopyConverted(std::string_view source, std::span<char> destination, char (*convert)(char)) {
  if (destination.empty()) return destination.data();
  *std::ranges::transform(source.substr(0, destination.size() - 1), destination.begin(), convert).out = '\0';
  return destination.data();
}

std::string_view TakeSignificantDigits(std::string_view& text) {
  TakeWhile(text, [](char c) { return c == '0'; });
  return TakeWhile(text, IsDigit);
}

bool MatchHere(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return true;
  if (pattern == "$") return text.empty();
  const auto headMatches = [&] {
    return !text.empty() && (pattern[0] == '.' || AsciiLower(pattern[0]) == AsciiLower(text[0]));
  };
  if (pattern.size() < 2 || pattern[1] != '*')
    return headMatches() && MatchHere(pattern.substr(1), text.substr(1));
  for (; !MatchHere(pattern.substr(2), text); text.remove_prefix(1)) {
    if (!headMatches()) return false;
  }
  return true;
}

}  // namespace

int strncmpx(std::string_view left, std::string_view right) { return left.compare(right); }

int strnicmpx(std::string_view left, std::string_view right) {
  for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
    if (const int difference = Difference(AsciiLower(left[i]), AsciiLower(right[i]))) return difference;
  }
  return (left.size() > right.size()) - (left.size() < right.size());
}

int strncmp_prefix(std::string_view text, std::string_view prefix) {
  return std::clamp(strncmpx(text.substr(0, prefix.size()), prefix), -1, 1);
}
int strnicmp_prefix(std::string_view text, std::string_view prefix) {
  return strnicmpx(text.substr(0, prefix.size()), prefix);
}
int strcmp_prefix(std::string_view text, std::string_view prefix) { return strncmp_prefix(text, prefix); }
int stricmp_prefix(std::string_view text, std::string_view prefix) { return strnicmp_prefix(text, prefix); }

int strncmp_suffix(std::string_view text, std::string_view suffix) {
  return text.size() < suffix.size() ? -1 : strncmpx(text.substr(text.size() - suffix.size()), suffix);
}

int strnicmp_suffix(std::string_view text, std::string_view suffix) {
  return text.size() < suffix.size() ? -1 : strnicmpx(text.substr(text.size() - suffix.size()), suffix);
}

int memicmp(std::string_view left, std::string_view right, size_t count) {
  return strnicmpx(left.substr(0, count), right.substr(0, count));
}

int TextCompareNatural(std::string_view left, std::string_view right, bool caseSensitive) {
  while (!left.empty() && !right.empty()) {
    if (IsDigit(left[0]) && IsDigit(right[0])) {
      const std::string_view a = TakeSignificantDigits(left);
      const std::string_view b = TakeSignificantDigits(right);
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      if (a != b) return a.compare(b);
    } else if (const int order =
                   (caseSensitive ? strncmpx : strnicmpx)(TakeCount(left, 1), TakeCount(right, 1))) {
      return order;
    }
  }
  return right.empty() - left.empty();
}

const char* strnstr(std::string_view text, std::string_view pattern) {
  const size_t at = text.find(pattern);
  return at == text.npos ? nullptr : text.data() + at;
}

const char* strncasestr(std::string_view text, std::string_view pattern) {
  for (; text.size() >= pattern.size(); text.remove_prefix(1)) {
    if (strnicmp_prefix(text, pattern) == 0) return text.data();
  }
  return nullptr;
}

size_t strnspn(std::string_view text, std::string_view set) {
  return std::min(text.find_first_not_of(set), text.size());
}
bool strnspnx(std::string_view text, std::string_view set) { return strnspn(text, set) == text.size(); }
size_t memrlen(std::string_view bytes) { return bytes.find_last_not_of('\0') + 1; }

size_t strlcpy(std::span<char> destination, std::string_view source) {
  CopyConverted(source, destination, [](char c) { return c; });
  return source.size();
}

size_t strlcat(std::span<char> destination, std::string_view source) {
  const size_t used = std::ranges::find(destination, '\0') - destination.begin();
  return used + strlcpy(destination.subspan(used), source);
}

char* tolowerstr(std::string_view source, std::span<char> destination) {
  return CopyConverted(source, destination, AsciiLower);
}
char* toupperstr(std::string_view source, std::span<char> destination) {
  return CopyConverted(source, destination, AsciiUpper);
}

bool RegexMatch(std::string_view pattern, std::string_view text) {
  if (TakeChar(pattern, '^')) return MatchHere(pattern, text);
  for (size_t start = 0; start <= text.size(); ++start) {
    if (MatchHere(pattern, text.substr(start))) return true;
  }
  return false;
}

}  // namespace airplay
