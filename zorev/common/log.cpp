#include "zorev/common/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace quarn {
namespace {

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

}  // namespace

const std::shared_ptr<spdlog::logger>& QuarnLogger::getLogger() {
  static const auto logger =
      std::make_shared<spdlog::logger>("quarn", std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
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
