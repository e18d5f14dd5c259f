#pragma once

#include <memory>

#include "airplay/support/log/log.h"

namespace airplay {

// Where lines go. Used with the logging mutex held.
class LogOutput {
 public:
  virtual ~LogOutput() = default;
  virtual void Write(LogLevel level, std::string_view text) = 0;
};

// From "console", "file" or "syslog" with optional ";name=value" parameters.
OSStatus CreateLogOutput(std::string_view config, std::shared_ptr<LogOutput>& output);

// No configuration text leads here: a function must never be named by text.
std::shared_ptr<LogOutput> CreateCallbackLogOutput(LogOutputCallback callback);

}  // namespace airplay
