#include "spotify/app/daemon_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "spotify/core/sp_api.h"
#include "spotify/playback/audio/app_log.h"
#include "utility/log_priority.h"
#include "utility/unique_fd.h"

namespace orvik::spotify {
namespace {

LogPriority PriorityOfLine(const char* line) {
  switch (LevelOfLine(line).value_or(kLogInfo)) {
    case kLogFatal:
      return LogPriority::kCritical;
    case kLogError:
      return LogPriority::kError;
    case kLogWarning:
      return LogPriority::kWarning;
    case kLogInfo:
      return LogPriority::kInfo;
    case kLogDebug:
    case kLogTrace:
      break;
  }
  return LogPriority::kDebug;
}

kSpError SetLevel(const LogLevelOption& option) {
  return SpLogSetLevel(option.category.empty() ? nullptr : option.category.c_str(), option.level);
}

}  // namespace

kSpError llog_init() { return SpLogRegisterTraceObject(&trace_obj_app); }

void llog_open(const std::string& path) {
  const UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!file || dup2(file.get(), STDERR_FILENO) < 0)
    PrintLog(stderr, LogPriority::kError, "%s: %s\n", path.c_str(), std::strerror(errno));
}

void client_default_debug_messsage_cb(const char* line, void*) {
  PrintLog(stderr, PriorityOfLine(line), "%s\n", line);
}

void client_set_log_level(const LogLevelOption& option) {
  const bool set = SetLevel(option) == kSpErrorOk;
  APP_LOG(kLogError, "%s log level %d for [%s]", set ? "Set" : "Failed to set", option.level,
          option.category.empty() ? "all" : option.category.c_str());
}

void KeepOnlyLogLevel(const LogLevelOption& option) {
  SpLogSetLevel(nullptr, 0);
  SetLevel(option);
}

}  // namespace orvik::spotify
