#pragma once

#include <fmt/core.h>

#include <memory>
#include <string_view>

namespace spdlog {
class logger;
}

namespace quarn {

// The process-wide logger "quarn" on standard output, which gives the journal each line's priority. Log
// through the QUARN_LOG_ macros. Thread-safe.
class QuarnLogger {
 public:
  enum class Severity { kTrace, kDebug, kInfo, kWarn, kError, kCritical };

  // The numbering of the command line and the debug console. Every other number, 1 included, means off.
  static constexpr int kLevelOff = 0;
  static constexpr int kLevelError = 2;
  static constexpr int kLevelWarn = 3;
  static constexpr int kLevelInfo = 4;
  static constexpr int kLevelDebug = 5;
  static constexpr int kLevelTrace = 6;

  static const std::shared_ptr<spdlog::logger>& getLogger();
  static void setLogLevel(int level);
  // Sets the level and replaces the library's line layout by a shorter one.
  static void globalInit(int level);

  static bool isEnabled(Severity severity);
  static void write(Severity severity, const char* file, int line, const char* function,
                    std::string_view text);
};

// The body of QUARN_ASSERT.
bool checkAssertion(bool holds, const char* condition, const char* file, int line, const char* function);

}  // namespace quarn

// The arguments are evaluated only if the line passes the threshold.
#define QUARN_LOG(severity, ...)                                                                          \
  do {                                                                                                    \
    if (::quarn::QuarnLogger::isEnabled(::quarn::QuarnLogger::Severity::severity)) {                      \
      ::quarn::QuarnLogger::write(::quarn::QuarnLogger::Severity::severity, __FILE__, __LINE__, __func__, \
                                  ::fmt::format(__VA_ARGS__));                                            \
    }                                                                                                     \
  } while (false)

#define QUARN_LOG_TRACE(...) QUARN_LOG(kTrace, __VA_ARGS__)
#define QUARN_LOG_DEBUG(...) QUARN_LOG(kDebug, __VA_ARGS__)
#define QUARN_LOG_INFO(...) QUARN_LOG(kInfo, __VA_ARGS__)
#define QUARN_LOG_WARN(...) QUARN_LOG(kWarn, __VA_ARGS__)
#define QUARN_LOG_ERROR(...) QUARN_LOG(kError, __VA_ARGS__)
#define QUARN_LOG_CRITICAL(...) QUARN_LOG(kCritical, __VA_ARGS__)

// Logs "[ASSERT] function(condition)" at critical level if the condition fails, and yields the condition.
// It never stops the program: `if (!QUARN_ASSERT(delegate_)) return;`, or `QUARN_ASSERT(0);` in a branch
// that should not be reached.
#define QUARN_ASSERT(condition) \
  ::quarn::checkAssertion(static_cast<bool>(condition), #condition, __FILE__, __LINE__, __func__)

// The same, for a line whose established wording is not the condition's own text.
#define QUARN_ASSERT_AS(condition, text) \
  ::quarn::checkAssertion(static_cast<bool>(condition), text, __FILE__, __LINE__, __func__)
