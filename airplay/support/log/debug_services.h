#pragma once

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/base/status_text.h"
#include "airplay/support/log/log.h"

namespace airplay {

// The call stack, outermost caller first.
std::string DebugCopyStackTrace(OSStatus* err = nullptr);

// Logs the call stack; kRangeErr if stack traces are not wanted at `level`.
OSStatus DebugStackTrace(LogLevel level);

// Abort after the report.
constexpr uint32_t kDebugAssertFlagsFatal = 0x1;

// Where an assertion stands in the source.
struct DebugSourceLocation {
  std::string_view file;
  long line = 0;
  std::string_view function;
};

// Reports a failed check: its `status`, or its text when that is 0.
void DebugPrintAssertV(uint32_t flags, OSStatus status, std::string_view assertion,
                       const DebugSourceLocation& where, std::string_view format, FormatArgs args);
template <typename... Args>
void DebugPrintAssert(uint32_t flags, OSStatus status, std::string_view assertion,
                      const DebugSourceLocation& where, std::string_view format = {}, const Args&... args) {
  DebugPrintAssertV(flags, status, assertion, where, format, MakeFormatArgs(args...));
}

// The board has no debugger hooks and no crash reporter.
inline bool DebugIsDebuggerPresent() { return false; }
inline void DebugEnterDebugger() {}
inline bool DebugValidPtr(const void*) { return true; }
inline void ReportCriticalError(std::string_view /*reason*/) {}

inline bool DebugIsCurrentDispatchQueue(const SerialQueue& queue) { return queue.IsCurrent(); }

}  // namespace airplay
