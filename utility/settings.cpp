/*
 * Turns environment variables into text, numbers or bytes; a value that does not parse ends the
 * process through RejectSetting, so callers get no error to handle.
 */
#include "utility/settings.h"

#include <cstdio>
#include <cstdlib>

#include "utility/debug_log.h"
#include "utility/text.h"

namespace orvik {

std::string TextSetting(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return std::string(value ? value : fallback);
}

int64_t NumberSetting(const char* name, int64_t fallback, int64_t min, int64_t max) {
  const std::string text = TextSetting(name);
  // Unset and empty both arrive here as empty text, and the fallback is returned without a range
  // check.
  if (text.empty()) return fallback;
  const auto value = ParseInteger<int64_t>(text);
  if (!value || *value < min || *value > max) {
    RejectSetting(name, "a number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return *value;
}

Bytes HexSetting(const char* name) {
  auto bytes = FromHex(TextSetting(name));
  if (!bytes) RejectSetting(name, "pairs of hex digits");
  // RejectSetting does not return, so there is a value to move from here.
  return *std::move(bytes);
}

void RejectSetting(const char* name, std::string_view expected) {
  DebugLog::Output(DebugLog::ALWAYS, "Invalid setting %s: expected %s\n", name,
                   std::string(expected).c_str());
  // Other threads may be running, so no destructors of statics.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace orvik
