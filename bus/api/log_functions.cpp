// The flat functions in front of the process-wide log.

#include <array>
#include <cstdarg>
#include <cstdio>

#include "bus/ovdbus.h"
#include "utility/debug_log.h"

using orvik::DebugLog;

void ovdbus_log_level(OVDBusLogLevel level) {
  if (level <= OVDBUS_VERBOSE) DebugLog::debug_level_ = static_cast<DebugLog::Level>(level);
}

void ovdbus_log(OVDBusLogLevel level, const char* format, ...) {
  const auto log_level = static_cast<DebugLog::Level>(level);
  // Tested first, so a disabled level costs no formatting.
  if (!DebugLog::Enabled(log_level)) return;
  std::array<char, 1024> message;
  va_list arguments;
  va_start(arguments, format);
  // Output is cut to 1023 characters plus the terminator.
  std::vsnprintf(message.data(), message.size(), format, arguments);
  va_end(arguments);
  // Passing the text through "%s" keeps any percent sign in it from being read as a format.
  DebugLog::Output(log_level, "%s", message.data());
}
