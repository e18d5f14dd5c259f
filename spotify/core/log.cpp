#include "spotify/core/log.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/client_state.h"
#include "spotify/core/core.h"
#include "spotify/core/error_reports.h"
#include "utility/log_priority.h"

namespace orvik::spotify {
namespace {

constexpr size_t kMaxPrefixSize = 256;
constexpr size_t kMaxPartLength = 253;

using LogLine = std::array<char, 512>;

constexpr std::string_view kLevelLetters = "FEWIDT";

char LevelLetter(int32_t level) {
  return level >= kLogFatal && level <= kLogTrace ? kLevelLetters[level - 1] : '-';
}

// What the client is doing, with a blank after it; nothing without a client.
std::array<char, 64> Context() {
  std::array<char, 64> text{};
  if (!_session) return text;
  switch (core_phase()) {
    case CORE_PHASE_PUMP:
      std::snprintf(text.data(), text.size(), "pump:%s ", core_current_module_name());
      break;
    case CORE_PHASE_EVENT:
      std::snprintf(text.data(), text.size(), "event:%s ", core_current_event_name());
      break;
    case CORE_PHASE_API:
      std::snprintf(text.data(), text.size(), "api ");
      break;
  }
  return text;
}

// Returns the prefix's length.
size_t client_log_prefix(LogLine& out, const SpTraceObject& trace, int32_t level, const char* file,
                         const char* function, int line) {
  std::snprintf(out.data(), kMaxPrefixSize, "%c %s %s%s:%d %s ", LevelLetter(level), trace.name,
                Context().data(), SourceFileName(file), line, function);
  return std::string_view(out.data()).size();
}

void Deliver(const LogLine& line) {
  cb_debug_message(line.data());
  if (_session && _session->netlog) {
    _session->netlog(line.data());
    _session->netlog("\n");
  }
}

void DeliverInParts(char letter, std::string_view text) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const bool is_last_piece = newline == std::string_view::npos;
    std::string_view part = text.substr(0, newline);
    const bool too_long = part.size() > kMaxPartLength + (is_last_piece ? 1 : 0);
    if (too_long) part = part.substr(0, kMaxPartLength);

    LogLine line;
    std::snprintf(line.data(), line.size(), "%c %.*s", letter, SP_TEXT_ARGS(part));
    Deliver(line);
    text.remove_prefix(part.size() + (too_long || is_last_piece ? 0 : 1));
  }
}

}  // namespace

std::optional<LogLevel> LevelOfLine(std::string_view line) {
  const size_t letter =
      line.size() >= 2 && line[1] == ' ' ? kLevelLetters.find(line[0]) : std::string_view::npos;
  if (letter == std::string_view::npos) return std::nullopt;
  return static_cast<LogLevel>(kLogFatal + letter);
}

const char* SourceFileName(const char* path) {
  if (!path) return "";
  const size_t slash = std::string_view(path).rfind('/');
  return slash == std::string_view::npos ? path : path + slash + 1;
}

void SpLog(const SpTraceObject* trace, int32_t level, const char* file, const char* function, int line,
           const char* format, ...) {
  LogLine text;
  const size_t prefix = client_log_prefix(text, *trace, level, file, function, line);
  va_list arguments;
  va_start(arguments, format);
  if (std::string_view(format) == "%s") {
    if (const char* whole = va_arg(arguments, const char*)) {
      Deliver(text);
      DeliverInParts(LevelLetter(level), whole);
    }
  } else if (std::vsnprintf(text.data() + prefix, text.size() - prefix, format, arguments) >= 0) {
    Deliver(text);
  } else {
    SP_ASSERT_FAILED("Log message is too long");
  }
  va_end(arguments);
}

void SpAssert(const char* expression, const char* file, const char* function, int line) {
  PrintLog(stderr, LogPriority::kError, "%s:%d: [function %s]: failed assertion `%s'\n", file, line, function,
           expression);
  client_assert_report(expression, file, function, line);
}

void ReportFailedAssertion(const char* expression, const char* file, const char* function, int line) {
  if (trace_obj_client.level >= kLogFatal) {
    SpLog(&trace_obj_client, kLogFatal, file, function, line, "Assert! Failed expression: '%s'", expression);
  }
  SpAssert(expression, file, function, line);
}

}  // namespace orvik::spotify
