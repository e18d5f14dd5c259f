#include "zorev/common/trace_line.h"

#include <cstdio>

#include "utility/log_priority.h"

namespace quarn {

void writeTraceLine(const char* tag, const char* format, va_list arguments) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  orvik::PrintLog(stdout, orvik::LogPriority::kInfo, "[%s] : %s\n", tag, text);
}

}  // namespace quarn
