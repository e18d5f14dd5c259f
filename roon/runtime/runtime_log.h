#pragma once

// The process-wide log, which takes the lines that have no device log to go to. It keeps nothing.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>

#include "roon/runtime/callback_list.h"

namespace orvik::roon {

enum class RC__LogLevel : int32_t { kCritical, kError, kWarning, kInfo, kTrace, kDebug };

// The text is valid only during the call that receives the entry.
struct RC__LogEntry {
  int32_t sequence = 0;
  RC__LogLevel level = RC__LogLevel::kDebug;
  int64_t time_us = 0;  // since the log was made
  std::string_view text;
};

// Runs on the writer's thread under the log's mutex, so it must not write to that log.
using RC__LogCallback = std::function<void(const RC__LogEntry&)>;

RC__CallbackId RC__log_add_callback(RC__LogCallback callback);
void RC__log_remove_callback(RC__CallbackId id);

void RC__log_writef(RC__LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void RC__log_writev(RC__LogLevel level, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

}  // namespace orvik::roon
