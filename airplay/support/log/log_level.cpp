#include "airplay/support/log/log_level.h"

#include <algorithm>

#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

struct NamedLevel {
  std::string_view name;
  LogLevel level;
};

constexpr NamedLevel kLogLevelToStringTable[] = {
    {"all", kLogLevelAll},       {"min", kLogLevelMin},
    {"chatty", kLogLevelChatty}, {"verbose", kLogLevelVerbose},
    {"trace", kLogLevelTrace},   {"info", kLogLevelInfo},
    {"notice", kLogLevelNotice}, {"warning", kLogLevelWarning},
    {"assert", kLogLevelAssert}, {"require", kLogLevelRequire},
    {"error", kLogLevelError},   {"critical", kLogLevelCritical},
    {"alert", kLogLevelAlert},   {"emergency", kLogLevelEmergency},
    {"tragic", kLogLevelTragic}, {"max", kLogLevelMax},
    {"off", kLogLevelOff},
};

}  // namespace

LogLevel LUStringToLevel(std::string_view text) {
  constexpr LogLevel kInvalid = -1;
  const std::string_view letters = TakeWhile(text, [](char c) { return AsciiLower(c) != AsciiUpper(c); });
  const auto* named = std::ranges::find_if(
      kLogLevelToStringTable, [&](const NamedLevel& entry) { return entry.name.starts_with(letters); });
  if (named == std::end(kLogLevelToStringTable)) return kInvalid;

  const int direction = letters.empty() || TakeChar(text, '+') ? 1 : TakeChar(text, '-') ? -1 : 0;
  const uint64_t distance = direction != 0 ? TakeNumber(text).value_or(0) : 0;
  if (!text.empty() || distance > INT16_MAX) return kInvalid;
  return named->level + direction * static_cast<int>(distance);
}

std::string _LULevelToString(LogLevel level) {
  const auto* nearest = std::ranges::min_element(
      kLogLevelToStringTable, {}, [&](const NamedLevel& entry) { return std::abs(entry.level - level); });
  return StringF(level == nearest->level ? "%s" : "%s%+d", nearest->name, level - nearest->level);
}

}  // namespace airplay
