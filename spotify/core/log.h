#pragma once

// The client's log and its assertions. Formats are printf's. Only the client's thread may log.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "spotify/core/sp_error.h"

namespace orvik::spotify {

enum LogLevel : int32_t { kLogFatal = 1, kLogError, kLogWarning, kLogInfo, kLogDebug, kLogTrace };

// A log category. A message is written when `level` is at least the message's; 0 silences the category.
struct SpTraceObject {
  int32_t level;
  const char* name;
};

extern SpTraceObject trace_obj_client;
extern SpTraceObject trace_obj_audio;
extern SpTraceObject trace_obj_download;
extern SpTraceObject trace_obj_zc;
extern SpTraceObject trace_obj_api;

// The registry of up to 16 categories. A registered object must outlive the client.
void log_register_builtin_traces();
kSpError log_register_trace(SpTraceObject* trace);
kSpError log_set_level(const char* category, int32_t level);
kSpError log_get_levels(std::span<char> buffer);

// Formats a line, whatever the level, and hands it to the debug callback. The format "%s" is for texts of
// any length and several lines.
[[gnu::format(printf, 6, 7)]] void SpLog(const SpTraceObject* trace, int32_t level, const char* file,
                                         const char* function, int line, const char* format, ...);

// The level whose letter begins a line that SpLog delivered; none for other text.
std::optional<LogLevel> LevelOfLine(std::string_view line);

// Reports a failed assertion on standard error and, when logged in, to the service. Returns.
void SpAssert(const char* expression, const char* file, const char* function, int line);

// What follows the path's last slash; empty for no path.
const char* SourceFileName(const char* path);

// Behind SP_ASSERT.
void ReportFailedAssertion(const char* expression, const char* file, const char* function, int line);
inline bool CheckAssertion(bool holds, const char* expression, const char* file, const char* function,
                           int line) {
  if (!holds) ReportFailedAssertion(expression, file, function, line);
  return holds;
}

}  // namespace orvik::spotify

#define SP_LOG_TO(trace, message_level, ...)                                                       \
  do {                                                                                             \
    if ((trace).level >= (message_level))                                                          \
      ::orvik::spotify::SpLog(&(trace), message_level, __FILE__, __func__, __LINE__, __VA_ARGS__); \
  } while (false)

// Logs to the category "client".
#define SP_LOG(message_level, ...) SP_LOG_TO(::orvik::spotify::trace_obj_client, message_level, __VA_ARGS__)

// A failed assertion is reported and the client goes on, so these yield the condition:
//   if (!SP_ASSERT(track)) return;
#define SP_ASSERT_AS(condition, text) \
  ::orvik::spotify::CheckAssertion(static_cast<bool>(condition), text, __FILE__, __func__, __LINE__)
#define SP_ASSERT(condition) SP_ASSERT_AS(condition, #condition)
// Reports the expression !"text".
#define SP_ASSERT_FAILED(text) SP_ASSERT_AS(false, "!\"" text "\"")

// The two arguments that "%.*s" takes for a std::string_view.
#define SP_TEXT_ARGS(text) static_cast<int>((text).size()), (text).data()
