#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "airplay/support/base/status.h"
#include "airplay/support/text/printf.h"

namespace airplay {

// The low byte is the level proper; the flags below may be added for one line.
using LogLevel = int32_t;
constexpr LogLevel kLogLevelUninitialized = -1;
constexpr LogLevel kLogLevelAll = 0;
constexpr LogLevel kLogLevelMin = 1;
constexpr LogLevel kLogLevelChatty = 10;
constexpr LogLevel kLogLevelVerbose = 20;
constexpr LogLevel kLogLevelTrace = 30;
constexpr LogLevel kLogLevelInfo = 40;
constexpr LogLevel kLogLevelNotice = 50;
constexpr LogLevel kLogLevelWarning = 60;
constexpr LogLevel kLogLevelAssert = 70;
constexpr LogLevel kLogLevelRequire = 80;
constexpr LogLevel kLogLevelError = 90;
constexpr LogLevel kLogLevelCritical = 100;
constexpr LogLevel kLogLevelAlert = 110;
constexpr LogLevel kLogLevelEmergency = 120;
constexpr LogLevel kLogLevelTragic = 130;
constexpr LogLevel kLogLevelMax = 254;
constexpr LogLevel kLogLevelOff = 255;
constexpr LogLevel kLogLevelMask = 0xFF;

constexpr LogLevel kLogLevelFlagStackTrace = 0x010000;
constexpr LogLevel kLogLevelFlagForceConsole = 0x040000;
constexpr LogLevel kLogLevelFlagContinuation = 0x080000;  // No header and no rate limit.
constexpr LogLevel kLogLevelFlagFunction = 0x100000;
constexpr LogLevel kLogLevelFlagDontRateLimit = 0x400000;
constexpr LogLevel kLogLevelFlagNoOutput = 0x800000;

// What a line's header shows.
using LogFlags = uint32_t;
constexpr LogFlags kLogFlags_None = 0;
constexpr LogFlags kLogFlags_PrintTime = 0x01;
constexpr LogFlags kLogFlags_PrintPID = 0x02;
constexpr LogFlags kLogFlags_PrintProgram = 0x04;
constexpr LogFlags kLogFlags_PrintCategory = 0x08;
constexpr LogFlags kLogFlags_PrintLevel = 0x10;
constexpr LogFlags kLogFlags_PrintPrefix = 0x20;
constexpr LogFlags kLogFlags_PrintFunction = 0x40;
constexpr LogFlags kLogFlags_Default = kLogFlags_PrintTime | kLogFlags_PrintPrefix;

class LogOutput;

// A named source of log lines, defined as a global by the module that logs to it:
//   constinit LogCategory gLogCategory_Pairing{"Pairing", "Pairing"};
// It joins the log on first use. The logging mutex guards all but `level`.
struct LogCategory {
  std::string_view name;
  std::string_view prefix;
  LogLevel initLevel = kLogLevelNotice;
  LogFlags flags = kLogFlags_Default;
  std::string_view initConfig;

  std::atomic<LogLevel> level = kLogLevelUninitialized;
  LogOutput* output1 = nullptr;
  LogOutput* output2 = nullptr;
  uint64_t rateInterval = 0;
  uint64_t rateEnd = 0;
  uint32_t rateMaxCount = 0;
  uint32_t rateCounter = 0;
};

// Joins the category to the log if need be, and tells whether it passes `level`.
bool _LogCategory_Initialize(LogCategory& category, LogLevel level);
void LogCategory_Remove(LogCategory& category);

// The level gate. Takes no lock once the category has joined.
inline bool LogCategoryEnabled(LogCategory& category, LogLevel level) {
  const LogLevel threshold = category.level.load(std::memory_order_relaxed);
  if (threshold == kLogLevelUninitialized) return _LogCategory_Initialize(category, level);
  return (level & kLogLevelMask) >= threshold;
}

// Writes one line, whatever its level; the format brings its own "\n". Returns the length, header included.
int LogPrintV(LogCategory& category, std::string_view function, LogLevel level, std::string_view format,
              FormatArgs args);
template <typename... Args>
int LogPrintF(LogCategory& category, std::string_view function, LogLevel level, std::string_view format,
              const Args&... args) {
  return LogPrintV(category, function, level, format, MakeFormatArgs(args...));
}

// Applies "pattern:variable=value,..." with the variables level, flags, rate, output and output2.
// A leading "+" saves the actions in the preferences; a leading "?" reads those again afterwards.
OSStatus LogControl(std::string_view control);
OSStatus LogControlCF(const Value& control);

// Receives each chunk of a line, with the logging mutex held: it must not log.
using LogOutputCallback = std::function<void(LogLevel level, std::string_view text)>;

// Sends output 1 or 2 of the matching categories (all for an empty pattern) to `callback`.
OSStatus LogSetOutputCallback(std::string_view pattern, int outputNumber, LogOutputCallback callback);

// Whose preferences hold "logconfig"; empty for the running program's.
void LogSetAppID(std::string_view appID);

OSStatus LogUtils_EnsureInitialized();
void LogUtils_Finalize();

// Lists categories and actions into `text`, or into the log when that is null.
OSStatus LogShow(std::string* text);

}  // namespace airplay

// Logs a line if the category passes its level. The arguments are not evaluated otherwise.
#define AP_LOG(category, level, ...)                                \
  do {                                                              \
    if (::airplay::LogCategoryEnabled(category, level))             \
      ::airplay::LogPrintF(category, __func__, level, __VA_ARGS__); \
  } while (false)
