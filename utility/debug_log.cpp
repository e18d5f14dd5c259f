#include "utility/debug_log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "utility/log_priority.h"

namespace orvik {
namespace {

// No more than a pipe takes in one piece.
constexpr size_t kMaxLine = 4096;

}  // namespace

std::atomic<DebugLog::Level> DebugLog::debug_level_{DebugLog::WARNING};

void DebugLog::Output(Level level, const char* format, ...) {
  if (!Enabled(level)) return;
  // Callers log a failure first and look at errno afterwards.
  const int saved_errno = errno;

  std::array<char, kMaxLine> line;
  va_list arguments;
  va_start(arguments, format);
  const int wanted = std::vsnprintf(line.data(), line.size(), format, arguments);
  va_end(arguments);

  size_t length = std::min<size_t>(std::max(wanted, 0), line.size() - 1);
  if (length == 0 || line[length - 1] != '\n') line[length++] = '\n';
  WriteLog(STDERR_FILENO, PriorityOf(level), {line.data(), length});
  errno = saved_errno;
}

}  // namespace orvik
