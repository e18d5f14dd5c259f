#pragma once

// The stack's own log. A line is formatted on the caller's thread and written by the log's, so that a slow
// console never delays a timestamped message. Of more than 128 waiting lines the oldest is dropped.

#include "airplay/support/text/printf.h"

namespace airplay::ptp {

enum PTP_LOG_LEVEL {
  PTP_LOG_LVL_CRITICAL,
  PTP_LOG_LVL_ERROR,
  PTP_LOG_LVL_EXCEPTION,
  PTP_LOG_LVL_WARNING,
  PTP_LOG_LVL_INFO,
  PTP_LOG_LVL_STATUS,
  PTP_LOG_LVL_DEBUG,
  PTP_LOG_LVL_VERBOSE,
};

// Starts the log's thread; the first line does so too.
void ptpLogInit();
// Writes what is waiting and ends the thread.
void ptpLogDeinit();
// The most detailed level that is still logged; at first PTP_LOG_LVL_DEBUG.
void ptpLogConfigure(PTP_LOG_LEVEL level);

bool ptpLogEnabled(PTP_LOG_LEVEL level);
void ptpLog(PTP_LOG_LEVEL level, std::string_view format, FormatArgs args);

inline constexpr char kLogSeparator[] = "=============================================";

template <typename... Args>
void LogLine(PTP_LOG_LEVEL level, std::string_view format, const Args&... args) {
  ptpLog(level, format, MakeFormatArgs(args...));
}

}  // namespace airplay::ptp

// PTP_LOG(INFO, format, ...). The arguments are evaluated only when the level is logged.
#define PTP_LOG(level, ...)                                                        \
  (::airplay::ptp::ptpLogEnabled(::airplay::ptp::PTP_LOG_LVL_##level)              \
       ? ::airplay::ptp::LogLine(::airplay::ptp::PTP_LOG_LVL_##level, __VA_ARGS__) \
       : void())
