#include "zorev/common/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <unistd.h>

#include <mutex>

#include "utility/log_priority.h"

namespace quarn {
namespace {

using orvik::LogPriority;

spdlog::level::level_enum libraryLevel(QuarnLogger::Severity severity) {
  static_assert(static_cast<int>(QuarnLogger::Severity::kTrace) == spdlog::level::trace &&
                static_cast<int>(QuarnLogger::Severity::kCritical) == spdlog::level::critical);
  return static_cast<spdlog::level::level_enum>(severity);
}

spdlog::level::level_enum thresholdOf(int level) {
  switch (level) {
    case QuarnLogger::kLevelError:
      return spdlog::level::err;
    case QuarnLogger::kLevelWarn:
      return spdlog::level::warn;
    case QuarnLogger::kLevelInfo:
      return spdlog::level::info;
    case QuarnLogger::kLevelDebug:
      return spdlog::level::debug;
    case QuarnLogger::kLevelTrace:
      return spdlog::level::trace;
    default:
      return spdlog::level::off;
  }
}

LogPriority priorityOf(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
      return LogPriority::kCritical;
    case spdlog::level::err:
      return LogPriority::kError;
    case spdlog::level::warn:
      return LogPriority::kWarning;
    case spdlog::level::info:
      return LogPriority::kInfo;
    default:
      return LogPriority::kDebug;
  }
}

// Standard output when it is the journal's stream, where each line carries its level's priority. The
// console sink would print no colour there either.
class JournalSink : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    orvik::WriteLog(STDOUT_FILENO, priorityOf(message.level), {line.data(), line.size()});
  }
  void flush_() override {}
};

spdlog::sink_ptr consoleSink() {
  if (orvik::IsJournalStream(STDOUT_FILENO)) return std::make_shared<JournalSink>();
  return std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
}

}  // namespace

const std::shared_ptr<spdlog::logger>& QuarnLogger::getLogger() {
  static const auto logger = std::make_shared<spdlog::logger>("quarn", consoleSink());
  return logger;
}

void QuarnLogger::setLogLevel(int level) { getLogger()->set_level(thresholdOf(level)); }

void QuarnLogger::globalInit(int level) {
  setLogLevel(level);
  getLogger()->set_pattern("[%Y-%m-%d %H:%M:%S.%e]%^[%L]%$[%n:%@] %v");
}

bool QuarnLogger::isEnabled(Severity severity) { return getLogger()->should_log(libraryLevel(severity)); }

void QuarnLogger::write(Severity severity, const char* file, int line, const char* function,
                        std::string_view text) {
  getLogger()->log({file, line, function}, libraryLevel(severity), spdlog::string_view_t(text));
}

bool checkAssertion(bool holds, const char* condition, const char* file, int line, const char* function) {
  if (!holds) {
    QuarnLogger::write(QuarnLogger::Severity::kCritical, file, line, function,
                       fmt::format("[ASSERT] {}({})", function, condition));
  }
  return holds;
}

}  // namespace quarn
